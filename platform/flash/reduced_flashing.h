// reduced_flashing.h - the reduced-flash filter as a presenter's frame
// filter: every host that follows the frame timeline presents what
// flash::Limiter chooses, frame by frame, as the recorder does.
//
//   flash::ReducedFlashing reduced;
//   core::FrameFollower frames(machine.timeline(), &reduced);
#pragma once

#include "core/frame_filter.h"
#include "limiter.h"

namespace flash {

class ReducedFlashing final : public core::FrameFilter {
 public:
  const vga::Palette& present(std::int64_t frame, const vga::Screen& screen) override {
    return limiter_.step(frame, screen);
  }

 private:
  Limiter limiter_;
};

}  // namespace flash
