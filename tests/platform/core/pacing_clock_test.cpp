// pacing_clock_test.cpp - the two pacings against a simulated display: which
// refresh rates lock and to what, a locked clock that never passes a frame
// boundary before its refresh, and the count of frames shown, skipped and
// repeated.
#include <gtest/gtest.h>

#include "core/frame_tally.h"
#include "core/pacing_clock.h"

namespace {

using core::kFramePeriod;
using core::PacingClock;

TEST(PacingClock, LocksToRatesFrom50To250HzEveryNthRefreshNearest70Hz) {
  // At 100 Hz every second refresh gives 50, nearer 70 than 100 is. 99.9 stays at 1 although 49.95
  // would be nearer, since that falls below 50. 240 is a tie between 80 and 60 and takes 3.
  const struct {
    double hz;
    int every;  // 0: does not lock
  } cases[] = {{0, 0},    {49.9, 0}, {50, 1},  {59.94, 1}, {60, 1},  {75, 1},   {99.9, 1}, {100, 2},
               {120, 2},  {144, 2},  {165, 2}, {200, 3},   {240, 3}, {250, 4},  {250.1, 0}, {-60, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(core::refreshes_per_frame(c.hz).value_or(0), c.every);
    const PacingClock clock = PacingClock::locked(c.hz);
    // A rate that does not lock still yields a usable clock, which falls back to exact pacing.
    EXPECT_EQ(clock.pacing(), c.every ? core::Pacing::display : core::Pacing::exact);
  }
  EXPECT_DOUBLE_EQ(PacingClock::locked(144).frame_rate(), 72);
}

TEST(PacingClock, LockedTheClockReachesBoundaryKAtTheKthFrameRefreshAndNeverBefore) {
  for (const double hz : {60.0, 120.0}) {
    SCOPED_TRACE(hz);
    PacingClock clock = PacingClock::locked(hz);
    const int every = clock.refreshes_per_show_frame();
    const double period_ns = 1e9 / hz;
    core::Ticks last = 0;
    std::int64_t presented = -1;
    for (int r = 1; r <= 600; ++r) {
      // A display that comes up to 1 ms late now and then; the clock in
      // between, and long after a refresh that has not come yet.
      const auto at = static_cast<core::Nanoseconds>(r * period_ns) + (r % 7 == 0 ? 1'000'000 : 0);
      // Fractions of a period after the previous refresh: 0.3 and 0.9 fall before refresh r is
      // due, 1.5 and 40 after it, while the clock has not been told of it. Those two ask about
      // times later than the next round's, so only the first two take part in the monotonic check.
      for (const double into : {0.3, 0.9, 1.5, 40.0}) {
        const core::Ticks t = clock.now(at - static_cast<core::Nanoseconds>(period_ns) + static_cast<core::Nanoseconds>(into * period_ns));
        if (into < 1) {
          EXPECT_GE(t, last) << "monotonic";
        }
        // At 120 Hz, with two refreshes to a frame, r = 1 and 2 both give boundary 1, and r = 3
        // gives boundary 2.
        EXPECT_LT(t, core::frame_boundary((r - 1) / every + 1)) << "not past the boundary of a refresh to come";
        if (into < 1) last = t;
      }
      const std::int64_t k = clock.refresh(at);
      EXPECT_EQ(clock.missed_refreshes(), 0);
      if (r % every == 0) {
        EXPECT_EQ(k, presented + 1) << "the next frame, at refresh " << r;
        presented = k;
        // Frame k is presented once it is over, so the clock stands at its end, boundary k + 1.
        EXPECT_EQ(clock.now(at), core::frame_boundary(k + 1));
        EXPECT_GE(clock.real_time_of(core::frame_boundary(k + 2) - 1), at);
      } else {
        EXPECT_EQ(k, -1) << "between two frames' refreshes";
      }
    }
  }
}

TEST(PacingClock, LockedAMissedRefreshStillAdvancesTheClockAndIsTold) {
  PacingClock clock = PacingClock::locked(60);
  const double period_ns = 1e9 / 60;
  EXPECT_EQ(clock.refresh(static_cast<core::Nanoseconds>(period_ns)), 0);
  // The refresh at period 4 presents frame 3; those at periods 2 and 3 never came.
  EXPECT_EQ(clock.refresh(static_cast<core::Nanoseconds>(4 * period_ns)), 3) << "two refreshes missed";
  EXPECT_EQ(clock.missed_refreshes(), 2);
  core::FrameTally tally;
  tally.presented(0);
  tally.presented(3, clock.missed_refreshes());
  EXPECT_EQ(tally.figures().skipped, 2);
  EXPECT_EQ(tally.figures().dropped, 2);
}

TEST(PacingClock, ExactIsTheFrameClockAndPresentsTheFrameBegun) {
  PacingClock clock;
  EXPECT_EQ(clock.now(1'000'000'000), core::kTicksPerSecond);
  EXPECT_EQ(clock.now(-5), 0);
  EXPECT_EQ(clock.real_time_of(kFramePeriod), core::ticks_to_ns(kFramePeriod));
  // Exact pacing presents the frame starting at that moment, where locked pacing presents the one
  // just ended.
  EXPECT_EQ(clock.refresh(core::ticks_to_ns(core::frame_start(3))), 3);
}

TEST(FrameTally, CountsFramesShownOnceSkippedAndRepeated) {
  core::FrameTally tally;
  // The -1 counts as nothing, and going back to 2 does not undo its skip. The gap before 7 is
  // measured from 4, the highest so far. Each of the frames 0 to 7 lands in one count: 3 + 2 + 3 =
  // 8.
  for (const std::int64_t k : {-1, 0, 1, 1, 1, 3, 4, 4, 2, 7}) tally.presented(k);
  const core::FrameTally::Figures& f = tally.figures();
  EXPECT_EQ(f.shown, 3);     // 0, 3, 7
  EXPECT_EQ(f.repeated, 2);  // 1, 4
  EXPECT_EQ(f.skipped, 3);   // 2 (never after 1), 5, 6
  EXPECT_EQ(f.dropped, 0);
}

}  // namespace
