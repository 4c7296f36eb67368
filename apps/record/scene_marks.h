// scene_marks.h - where each of the show's scenes begins, told from the
// frames the adapter shows, for the flash plot's marks. The scenes come in
// a known order, each with a cue that only its own start shows: a caption's
// colour in the text row it is written on, palette entry 0 taking a flash
// phase's first colour, or the screen cleared. Each cue is looked for only
// once the one before it has been seen, so a run cut short by the break key
// simply has fewer marks, and the keys a script types change nothing (they
// show only on the end screen, after its mark).
//
// Give it the adapter's frames, not the reduced-flash filter's: the cues
// are the show's own colours.
//
//   SceneMarks marks([&](const virt::FrameInfo& info, const char* name) { plot.scene(...); });
//   machine's sink -> marks.frame(...) for every frame
#pragma once

#include <cstddef>
#include <functional>

#include "virtual/virtual_machine.h"

class SceneMarks : public virt::FrameSink {
 public:
  using Marked = std::function<void(const virt::FrameInfo& info, const char* name)>;
  explicit SceneMarks(Marked marked) : marked_(std::move(marked)) {}
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override;

  // The scenes' names, in the show's order.
  static std::size_t scenes();
  static const char* scene_name(std::size_t k);

 private:
  Marked marked_;
  std::size_t next_ = 0;
};
