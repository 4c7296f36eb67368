// program_clock_test.cpp - the program's own time on a simulated host: late
// timers and short stalls keep the virtual clock's schedule; a stall of more
// than a frame, or a host that cannot keep up, loses the time instead of
// racing through waits that return at once; and the screen is published at
// the time each wait starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/frame_timeline.h"
#include "core/program_clock.h"
#include "vga/adapter.h"

namespace {

using core::kFramePeriod;
using core::kTicksPerMs;
using core::Ticks;

struct SimulatedHost final : core::ProgramClock::Host {
  Ticks now = 0;
  Ticks lateness = 0;  // every sleep ends this late
  int at_once = 0;     // sleeps for a time passed already, which return at once

  Ticks time_now() override { return now; }
  void sleep_until(Ticks t) override {
    if (t <= now) {
      ++at_once;
      return;
    }
    now = t + lateness;
  }
};

struct Case {
  const char* name;
  Ticks lateness = 0;
  Ticks stall = 0;  // once, after wait 100
  Ticks work = 0;   // the program's work between waits, in the host's time
};

struct Timing {
  std::vector<Ticks> ends;  // the program's time after each wait
  int at_once_after_stall = 0;
  Ticks host_end = 0;
};

// A flash phase's pattern: retraces, and now and then a Delay of 17-66 ms.
// Palette entry 0 counts the waits; each is checked as it is published.
Timing play(const Case& c) {
  constexpr int kWaits = 400;
  constexpr int kStallAfter = 100;
  SimulatedHost host;
  host.lateness = c.lateness;
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  core::ProgramClock clock(host, adapter, timeline);
  Timing out;
  vga::Screen shown;
  for (int w = 0; w < kWaits; ++w) {
    host.now += c.work;
    if (w == kStallAfter) {
      host.now += c.stall;
      out.at_once_after_stall = -host.at_once;
    }
    // Where the wait starts from: the program's time, or the host's when
    // the program has fallen more than a frame behind.
    const Ticks from = host.now - clock.now() > kFramePeriod ? host.now : clock.now();
    adapter.dac_write(0, static_cast<std::uint8_t>(w % 64), 0, 0);
    if (w % 3 == 0) {
      clock.wait_milliseconds(static_cast<std::uint16_t>(17 + w % 50));
    } else {
      clock.wait_retrace();
      EXPECT_EQ(clock.now() % kFramePeriod, 0) << "a retrace ends at a boundary";
    }
    out.ends.push_back(clock.now());
    // Published at the time the wait started from, never in the past of a
    // host that ran ahead: the frames that began meanwhile have been shown
    // without it. Settled until the wait's end.
    EXPECT_TRUE(timeline.settled_at(clock.now()));
    EXPECT_TRUE(timeline.screen_at(from + 1, shown));
    EXPECT_EQ(shown.palette[0].r, w % 64) << "wait " << w;
    if (w > 0) {
      EXPECT_TRUE(timeline.screen_at(from, shown));
      EXPECT_EQ(shown.palette[0].r, (w - 1) % 64) << "wait " << w;
    }
  }
  out.at_once_after_stall += host.at_once;
  out.host_end = host.now;
  return out;
}

TEST(ProgramClock, KeepsTheScheduleWithinAFrameAndLosesTheTimeOfLongerStalls) {
  const Timing ideal = play({"on time"});
  const Ticks ms = kTicksPerMs;
  // Late timers, and a stall shorter than a frame: the program keeps its own
  // time, frame for frame.
  for (const Case& c : {Case{"timers 4 ms late", 4 * ms}, Case{"timers 12 ms late", 12 * ms},
                        Case{"a stall of 10 ms", 0, 10 * ms}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(c).ends, ideal.ends);
  }
  // Stalls of more than a frame: the waits after it start from the host's
  // time, so none returns at once, and the program is later by the stall,
  // to within a frame.
  for (const Case& c : {Case{"a stall of 50 ms", 0, 50 * ms}, Case{"a stall of 2 s", 0, 2000 * ms}}) {
    SCOPED_TRACE(c.name);
    const Timing stalled = play(c);
    EXPECT_EQ(stalled.at_once_after_stall, 0) << "no racing to make the stall up";
    EXPECT_NEAR(static_cast<double>(stalled.ends.back() - ideal.ends.back()), static_cast<double>(c.stall),
                static_cast<double>(kFramePeriod));
    EXPECT_TRUE(std::equal(ideal.ends.begin(), ideal.ends.begin() + 100, stalled.ends.begin()))
        << "on schedule before it";
  }
}

TEST(ProgramClock, AHostThatCannotKeepUpNeverHasAWaitReturnAtOnce) {
  // 20 ms of work between waits, more than a frame: every wait starts from
  // the host's time and each retrace waits for the boundary after it.
  const Timing slow = play({"slow host", 0, 0, 20 * kTicksPerMs});
  EXPECT_EQ(slow.at_once_after_stall, 0);
  EXPECT_LE(slow.host_end - slow.ends.back(), 0) << "the program is never behind after a wait";
}

}  // namespace
