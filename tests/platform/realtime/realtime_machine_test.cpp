// realtime_machine_test.cpp - the real-time machine's waits locked to a
// simulated 60 Hz display that a presenter follows as the window does, and
// a pause that holds the program's clock and its waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/frame_follower.h"
#include "core/frame_tally.h"
#include "core/pacing_clock.h"
#include "host/host.h"
#include "realtime/realtime_machine.h"

namespace {

using core::kFramePeriod;
using core::PacingClock;

TEST(RealtimeMachine, LockedToADisplayEachRefreshPresentsTheNextFrameAndTheWaitsKeepToIt) {
  constexpr int kFrames = 45;
  realtime::RealtimeMachine machine;
  machine.set_pacing(PacingClock::locked(60));
  machine.start_clock();
  const core::Nanoseconds origin = realtime::now_ns();
  // Frame k shows entry 0 in red level k % 64: drawn at boundary k.
  core::Ticks ended_at = 0;
  std::atomic<bool> done{false};
  std::thread program([&] {
    machine.run([&] {
      for (int k = 0; k < kFrames; ++k) {
        machine.adapter().dac_write(0, static_cast<std::uint8_t>(k % 64), 0, 0);
        machine.wait_retrace_end();
      }
      ended_at = machine.program_time();
    });
    done.store(true);
  });
  core::FrameTally tally;
  int wrong = 0;
  core::FrameFollower frames(machine.timeline());
  // The display refreshes until the program has ended: its waits end only
  // as the refreshes bring the clock on, and a loaded machine misses some.
  // Far too many refreshes: a second break ends the program at once.
  for (int r = 1; !done.load(); ++r) {
    if (r == 20 * kFrames) {
      ADD_FAILURE() << "the program did not end in " << r << " refreshes";
      machine.press_break();
      machine.press_break();
    }
    realtime::sleep_until(origin + static_cast<core::Nanoseconds>(r * 1e9 / 60));
    const core::Nanoseconds at = realtime::now_ns();
    const realtime::RealtimeMachine::Refresh refresh = machine.refresh(at);
    if (refresh.frame < 0) continue;
    // As the window: a frame the program is still drawing is waited for,
    // here long enough for a loaded machine.
    machine.timeline().wait_settled(core::frame_start(refresh.frame),
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    ASSERT_TRUE(frames.take(refresh.frame));
    if (refresh.frame < kFrames && frames.screen().palette[0].r != refresh.frame % 64) ++wrong;
    tally.presented(refresh.frame, refresh.missed);
  }
  program.join();
  const core::FrameTally::Figures& f = tally.figures();
  EXPECT_EQ(f.repeated, 0);
  EXPECT_EQ(f.skipped, f.dropped) << "skipped only at refreshes this loaded machine missed";
  EXPECT_GT(f.shown, kFrames / 2);
  // A refresh this loaded machine missed moves the clock on with the
  // display, and the program, behind, catches up: frame for frame only
  // when none was missed.
  if (f.dropped == 0) {
    EXPECT_EQ(ended_at, core::frame_boundary(kFrames)) << "the program's time is the virtual clock's";
    EXPECT_EQ(wrong, 0);
  }
}

TEST(RealtimeMachine, APauseHoldsTheClockAndTheProgramsWaitsAndStopEndsAPausedProgramAtOnce) {
  constexpr int kFrames = 30;
  realtime::RealtimeMachine machine;
  machine.start_clock();
  const core::Nanoseconds started = realtime::now_ns();
  core::Ticks ended_at = 0;
  std::atomic<int> waits{0};
  std::thread program([&] {
    machine.run([&] {
      for (int k = 0; k < kFrames; ++k, ++waits) machine.wait_retrace_end();
      ended_at = machine.program_time();
    });
  });
  realtime::sleep_until(started + 100'000'000);
  machine.pause();
  const core::Ticks held = machine.clock_now();
  realtime::sleep_until(realtime::now_ns() + 50'000'000);  // the wait under way has reached its deadline
  const int waits_held = waits.load();
  realtime::sleep_until(realtime::now_ns() + 250'000'000);
  EXPECT_EQ(machine.clock_now(), held) << "the clock stands still";
  EXPECT_EQ(waits.load(), waits_held) << "no wait ends while paused";
  machine.resume();
  program.join();
  EXPECT_EQ(ended_at, core::frame_boundary(kFrames)) << "the program's own time, as without the pause";
  EXPECT_GE(realtime::now_ns() - started, core::ticks_to_ns(core::frame_boundary(kFrames - 1)) + 300'000'000);

  // Paused in a long wait, Stop ends it at once.
  realtime::RealtimeMachine stopped;
  stopped.start_clock();
  int code = 0;
  std::thread long_wait([&] { code = stopped.run([] { host::wait_milliseconds(60000); }); });
  stopped.pause();
  realtime::sleep_until(realtime::now_ns() + 20'000'000);
  const core::Nanoseconds stop_at = realtime::now_ns();
  stopped.stop();
  long_wait.join();
  EXPECT_EQ(code, 255);
  EXPECT_LT(realtime::now_ns() - stop_at, 1'000'000'000);
}

}  // namespace
