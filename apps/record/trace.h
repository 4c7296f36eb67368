// trace.h - the frame trace: one CSV row per displayed frame.
//
//   frame,start_ms,r0,g0,b0,r1,g1,b1,indices
//   0,1.100,0,0,0,0,0,0,0:64000
//
// start_ms is when the frame begins, in milliseconds with three decimals;
// r0..b1 are palette entries 0 and 1 as shown (6-bit levels); indices lists
// every palette index present in the frame buffer with its pixel count, in
// ascending order.
#pragma once

#include <cstdio>
#include <string>

#include "virtual/virtual_machine.h"

class TraceWriter : public virt::FrameSink {
 public:
  explicit TraceWriter(std::FILE* out);  // writes the header at once
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override;
  // The errno of the first write that failed, or 0.
  int write_error() const { return write_error_; }

  // Formats one row without its line end.
  static std::string row(const virt::FrameInfo& info, const vga::Palette& palette, const vga::IndexCounts& counts);

 private:
  std::FILE* out_;
  int write_error_ = 0;
};
