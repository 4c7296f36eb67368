// progress.h - how far a capture has got, on standard error. On a terminal,
// a line redrawn in place (frames written, show time covered, speed as a
// multiple of real time) and then a summary line; elsewhere the summary only.
//
//   Progress progress(stderr);
//   machine's sink -> progress.frame(...) after the writers ...
//   progress.finish();
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "virtual_machine.h"

class Progress : public vga::FrameSink {
 public:
  explicit Progress(std::FILE* out);
  void frame(const vga::FrameInfo& info, const vga::Screen& screen) override;
  // Replaces the progress line with the summary.
  void finish();

  // "4718 frames, 67.3 s of the show in 0.84 s, 80.1 x real time"
  static std::string describe(std::int64_t frames, double seconds_taken);

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  bool redraw_;
  std::int64_t frames_ = 0;
  Clock::time_point started_;
  Clock::time_point next_redraw_;
};
