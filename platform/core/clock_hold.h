// clock_hold.h - the time a real-time host's clock stood still while the
// Pause key held the program, taken out of its real time: the frame clock
// is then the running time, which goes on after a hold from where it stood,
// so that no frame is skipped. Times are nanoseconds of the host's clock.
// Not thread-safe: a host that reads it from two threads guards it.
//
//   core::ClockHold hold;
//   hold.hold(now_ns);                          // the Pause key
//   hold.release(later_ns);                     // the key that resumes
//   core::Nanoseconds running = hold.running(ns);   // real time less the time held by then
//   core::Nanoseconds real = hold.real(running);    // back, while not held
#pragma once

#include <algorithm>
#include <limits>

#include "frame_clock.h"

namespace core {

class ClockHold {
 public:
  bool held() const { return held_; }

  // The clock stops at `now`; nothing when it stands already.
  void hold(Nanoseconds now) {
    if (held_) return;
    held_ = true;
    since_ = now;
    floor_ = std::max(floor_, now - total_);
  }

  // The clock goes on at `now` from where it stood.
  void release(Nanoseconds now) {
    if (!held_) return;
    held_ = false;
    total_ += std::max<Nanoseconds>(0, now - since_);
  }

  // Real time `ns` as running time: standing still while held, and never
  // before the moment the last hold began (a time stamp taken before the
  // release may come after it).
  Nanoseconds running(Nanoseconds ns) const {
    if (held_) return floor_;
    return std::max(floor_, ns - total_);
  }

  // The real time of running time `t`, were the clock to run on from now.
  Nanoseconds real(Nanoseconds t) const { return t + total_; }

  // All the time held, the hold under way counted up to `now`.
  Nanoseconds total(Nanoseconds now) const { return total_ + (held_ ? std::max<Nanoseconds>(0, now - since_) : 0); }

 private:
  bool held_ = false;
  Nanoseconds since_ = 0;  // real time the hold under way began
  Nanoseconds total_ = 0;  // real time held by the holds that have ended
  Nanoseconds floor_ = std::numeric_limits<Nanoseconds>::min() / 2;  // running time at the last hold
};

}  // namespace core
