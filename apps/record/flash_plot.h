// flash_plot.h - the recorder's flash plot: the flash analysis of what the
// recording presents, drawn as an SVG (flash::Plot) with the show's scenes
// marked, written once the show has ended.
//
//   FlashPlotOutput plot("nomwyck2, faithful");
//   shown frames -> plot.frame(...); the adapter's frames -> plot.marks()
//   if (int error = plot.write(stream)) { ... strerror(error) ... }
#pragma once

#include <cstdio>
#include <string>

#include "flash/analyser.h"
#include "flash/plot.h"
#include "scene_marks.h"
#include "virtual/virtual_machine.h"

class FlashPlotOutput : public virt::FrameSink {
 public:
  explicit FlashPlotOutput(std::string title);
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override;
  // The sink that marks the scenes: give it the adapter's own frames.
  virt::FrameSink& marks() { return marks_; }
  // 0, or the errno of the write that failed.
  int write(std::FILE* out) const { return plot_.write(out, analyser_.summary()); }
  const flash::Summary& summary() const { return analyser_.summary(); }

 private:
  flash::Analyser analyser_{core::kTicksPerSecond};
  flash::Plot plot_;
  SceneMarks marks_;
};
