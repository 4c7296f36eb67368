// presented_frames.h - the frames as the reduced-flash filter presents them:
// each frame's screen with the palette flash::Limiter chooses, handed on to
// the outputs that show the picture. The pixels are the adapter's, copied
// only when they change.
//
//   FanOut shown;  ... shown.add(&video) ...
//   PresentedFrames reduced(&shown);
//   machine's sink: &reduced
#pragma once

#include "limiter.h"
#include "virtual_machine.h"

class PresentedFrames : public virt::FrameSink {
 public:
  explicit PresentedFrames(virt::FrameSink* next) : next_(next) {}
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    if (!copied_ || screen.pixel_version != presented_.pixel_version) {
      copied_ = true;
      presented_.pixels = screen.pixels;
      presented_.counts = screen.counts;
      presented_.pixel_version = screen.pixel_version;
    }
    presented_.palette = limiter_.step(info.number, screen);
    next_->frame(info, presented_);
  }

 private:
  virt::FrameSink* next_;
  flash::Limiter limiter_;
  vga::Screen presented_;
  bool copied_ = false;
};
