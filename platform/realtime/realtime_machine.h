// realtime_machine.h - a machine on the real clock, the base of the hosts a
// person watches (window, terminal). The frame clock starts with
// start_clock(): time 0 of the frame clock is then, on the monotonic clock.
// The program keeps its own time, as on the virtual clock: each wait moves
// it to the wait's deadline (retrace: the first boundary after the call; a
// delay: n ms after the program's time) and returns when the real clock
// gets there, so that wake-up latency never accumulates. A program that falls more than a
// frame behind (a stalled machine) takes up the real time instead of
// racing to catch up. Each wait, and a wait for a key, publishes the screen
// into the timeline first; presenters on other threads follow it (see
// frame_follower.h). Only the program's own waits sleep or spin.
//
// Display-locked (set_pacing with a locked clock, see pacing_clock.h), the
// frame clock is the display's refreshes, which the presenter reports with
// refresh(); each wait ends when that clock has reached its deadline.
//
// The Pause key (pause(), see machine.h) stops the frame clock, and with it
// the program's waits, until resume(): the time held is taken out of the
// real clock (clock_hold.h), so the program and the presenter go on from
// the frame they stood at.
//
//   realtime::RealtimeMachine pc;
//   pc.start_clock();                   // right before the program
//   std::thread show([&] { code = pc.run(nomwyck2_program); pc.program_ended(); });
//   core::FrameFollower frames(pc.timeline());   // meanwhile, elsewhere
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "clock_hold.h"
#include "frame_clock.h"
#include "machine.h"
#include "pacing_clock.h"
#include "precise_wait.h"

namespace realtime {

class RealtimeMachine : public core::Machine {
 public:
  // How far behind the real clock the program may fall before it takes up
  // the real time.
  static constexpr core::Ticks kFallBehind = core::kFramePeriod;

  explicit RealtimeMachine(vga::StartupScreen screen = {});

  // The pacing: the exact clock unless told. Call before start_clock().
  void set_pacing(const core::PacingClock& clock) { clock_ = clock; }
  core::Pacing pacing() const { return clock_.pacing(); }

  // Starts the frame clock now. Call before run() and before another thread
  // looks at the clock.
  void start_clock();

  // While the clock is held, how soon a presenter looks at it again.
  static constexpr core::Nanoseconds kHeldLook = 100'000'000;

  // The real clock on the frame clock, and a frame clock time on the real
  // clock (display-locked: when it is expected; held: kHeldLook from now,
  // when to look again); any thread.
  core::Ticks clock_now() const { return to_ticks(now_ns()); }
  core::Ticks to_ticks(core::Nanoseconds t) const;
  core::Nanoseconds to_real(core::Ticks t) const;

  // Display-locked: a refresh of the display at real time `at`. Returns the
  // frame it presents (-1: none, see PacingClock::refresh; none while the
  // clock is held) and how many refreshes came unseen before it; any thread.
  struct Refresh {
    std::int64_t frame = -1;
    std::int64_t missed = 0;
  };
  Refresh refresh(core::Nanoseconds at);

  // The program's own time: the deadline of its last wait, or when the key
  // it waited for came. The program's thread only.
  core::Ticks program_time() const { return now_; }

  // Publishes the screen as the program left it, once run() has returned:
  // what it drew after its last wait.
  void program_ended();

  void wait_retrace_end() override;
  void wait_milliseconds(std::uint16_t ms) override;
  host::Key keyboard_read() override;

 protected:
  void hold_clock(bool held) override;
  bool clock_held() const;  // any thread

 private:
  void catch_up();
  core::Nanoseconds running(core::Nanoseconds t) const { return hold_.running(t - origin_); }
  void wait_until_program(core::Ticks deadline);
  void wait_for_program(core::Ticks deadline);  // until the deadline's real time, a stop or a hold

  core::Nanoseconds origin_;
  core::Ticks now_ = 0;
  mutable std::mutex clock_mutex_;
  core::PacingClock clock_;     // under clock_mutex_
  core::ClockHold hold_;        // under clock_mutex_
  std::condition_variable released_;  // the hold has ended
};

}  // namespace realtime
