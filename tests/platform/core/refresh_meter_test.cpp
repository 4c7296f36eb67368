// refresh_meter_test.cpp - the display's rate as simulated vsync'd presents
// show it: the first verdict (paced at what rate, presents that do not
// wait, no steady pace), and the locked clock following it through a show
// as the window drives them, across a display that changes its rate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/frame_tally.h"
#include "core/pacing_clock.h"
#include "core/refresh_meter.h"

namespace {

using core::Nanoseconds;
using core::RefreshMeter;
using Verdict = RefreshMeter::Verdict;

// A display's vsync'd presents: each returns at a refresh of `hz`, late by
// up to `wake_ms` (the presenter's wake-up), one in `miss_every` a refresh
// later (a refresh the host missed), and the first `stall_ms` late (the
// window being mapped).
struct Display {
  double hz = 60;
  double wake_ms = 0.3;
  int miss_every = 0;
  double stall_ms = 0;
};

class Presents {
 public:
  explicit Presents(unsigned seed = 7) : random_(seed) {}

  // The next `n` present times on `display`, from where the last ended.
  std::vector<Nanoseconds> next(const Display& display, int n) {
    std::vector<Nanoseconds> at;
    std::uniform_real_distribution<double> wake(0, display.wake_ms * 1e6);
    const double period = 1e9 / display.hz;
    for (int k = 0; k < n; ++k) {
      vblank_ += period;
      if (display.miss_every > 0 && ++count_ % display.miss_every == 0) vblank_ += period;
      if (first_) vblank_ += display.stall_ms * 1e6;
      first_ = false;
      at.push_back(static_cast<Nanoseconds>(vblank_ + wake(random_)));
    }
    return at;
  }

  // Presents whose intervals are drawn from [lo_ms, hi_ms].
  std::vector<Nanoseconds> random_intervals(double lo_ms, double hi_ms, int n) {
    std::uniform_real_distribution<double> interval(lo_ms * 1e6, hi_ms * 1e6);
    std::vector<Nanoseconds> at;
    for (int k = 0; k < n; ++k) at.push_back(static_cast<Nanoseconds>(vblank_ += interval(random_)));
    return at;
  }

 private:
  std::mt19937 random_;
  double vblank_ = 1e9;
  std::int64_t count_ = 0;
  bool first_ = true;
};

// The first verdict, as the window measures before the show: how many
// presents it took.
int presents_to_verdict(RefreshMeter& meter, const std::vector<Nanoseconds>& at) {
  for (std::size_t k = 0; k < at.size(); ++k) {
    meter.present(at[k]);
    if (meter.reading().verdict != Verdict::measuring) return static_cast<int>(k) + 1;
  }
  return static_cast<int>(at.size()) + 1;
}

TEST(RefreshMeter, FirstVerdictFromTheFirstPresents) {
  struct Case {
    const char* name;
    std::vector<Nanoseconds> presents;
    Verdict verdict;
    double hz;  // paced: within `within`
    double within = 0.002;
  };
  Presents p1, p2, p3, p4, p5, p6, p7;
  const Case cases[] = {
      {"steady 60 Hz", p1.next({.hz = 60}, 60), Verdict::paced, 60},
      {"63.3 Hz, a stalled start and missed refreshes", p2.next({.hz = 63.3, .wake_ms = 1.2, .miss_every = 9, .stall_ms = 80}, 60),
       Verdict::paced, 63.3},
      {"144 Hz", p3.next({.hz = 144}, 60), Verdict::paced, 144},
      {"jittery 60 Hz: returns up to 6 ms late", p4.next({.hz = 60, .wake_ms = 6}, 60), Verdict::paced, 60, 0.01},
      {"none: presents return at once", p5.random_intervals(0.1, 0.6, 60), Verdict::unpaced, 0},
      {"no steady pace", p6.random_intervals(5, 40, 60), Verdict::unsteady, 0},
      {"30 Hz: paced, for the host to refuse", p7.next({.hz = 30}, 60), Verdict::paced, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshMeter meter;
    const int taken = presents_to_verdict(meter, c.presents);
    EXPECT_LE(taken, 45) << "presents before a verdict";
    const RefreshMeter::Reading& r = meter.reading();
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == Verdict::paced) {
      EXPECT_NEAR(r.hz, c.hz, c.hz * c.within);
      EXPECT_TRUE(r.measured);
    }
  }
}

TEST(RefreshMeter, TheDisplaysWordStandsUnlessThePresentsContradictIt) {
  // 60 said, 59.94 presented: the display's word; 60 said, 63.3 presented: measured.
  for (const double presented : {59.94, 63.3}) {
    SCOPED_TRACE(presented);
    Presents presents;
    RefreshMeter meter(60);
    for (const Nanoseconds at : presents.next({.hz = presented}, 200)) meter.present(at);
    const bool contradicted = presented > 61;
    EXPECT_EQ(meter.reading().measured, contradicted);
    EXPECT_NEAR(meter.reading().hz, contradicted ? presented : 60, 0.05);
  }
}

// What the window does while the show plays, on simulated presents: each
// present a refresh of the locked clock, the frame it presents counted,
// the meter told, the clock retuned when the meter's rate moves.
struct Played {
  core::FrameTally tally;
  core::PacingClock clock;
  RefreshMeter meter;
  std::vector<double> rates;  // the rate locked to after each present
  int retunes = 0;

  Played(double hz, bool measured) : clock(core::PacingClock::locked(hz)), meter(measured ? 0 : hz) {
    if (measured) {
      // As measured before the show: the meter's first verdict, at hz.
      Presents before(11);
      for (const Nanoseconds at : before.next({.hz = hz}, 40)) meter.present(at - 2'000'000'000);
    }
  }

  void play(const std::vector<Nanoseconds>& presents) {
    for (const Nanoseconds at : presents) {
      const core::Ticks before = clock.now(at - 1);
      const std::int64_t k = clock.refresh(at);
      EXPECT_GE(clock.now(at), before) << "the clock never goes back";
      if (k >= 0) tally.presented(k, clock.missed_refreshes());
      meter.present(at);
      const RefreshMeter::Reading& r = meter.reading();
      if (r.verdict == Verdict::paced && r.hz != rates.back()) {
        clock.retune(r.hz);
        ++retunes;
      }
      rates.push_back(r.hz);
    }
  }
};

TEST(RefreshMeter, TheLockedClockFollowsTheDisplayThroughAShowEveryFrameOnce) {
  struct Case {
    const char* name;
    double locked_hz;
    bool measured;
    std::vector<Display> displays;  // one after another, 20 s each
  };
  const Case cases[] = {
      {"steady 60 Hz, said", 60, false, {{.hz = 60}}},
      {"63.3 Hz, measured", 63.2, true, {{.hz = 63.3, .wake_ms = 1.5}}},
      {"144 Hz, said", 144, false, {{.hz = 144}}},
      {"jittery 60 Hz, measured", 60.1, true, {{.hz = 60, .wake_ms = 6}}},
      {"60 Hz, then moved to 75 Hz", 60, false, {{.hz = 60}, {.hz = 75}}},
      {"60 Hz, then 144 Hz, then 60 again", 60, true, {{.hz = 60}, {.hz = 144}, {.hz = 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played played(c.locked_hz, c.measured);
    played.rates.push_back(played.clock.refresh_hz());
    Presents presents;
    std::int64_t refreshes = 0;
    for (const Display& d : c.displays) {
      played.play(presents.next(d, static_cast<int>(20 * d.hz)));
      refreshes += static_cast<std::int64_t>(20 * d.hz) / core::refreshes_per_frame(d.hz).value();
      const double locked = played.clock.refresh_hz();
      EXPECT_NEAR(locked, d.hz, d.hz * 0.001) << "locked to the display at the end of its 20 s";
    }
    const core::FrameTally::Figures& f = played.tally.figures();
    // Every frame shown once: at a change, the frames of the refreshes
    // before the clock follows come at the new pace, never skipped.
    EXPECT_EQ(f.skipped, 0);
    EXPECT_EQ(f.repeated, 0);
    EXPECT_NEAR(static_cast<double>(f.shown), static_cast<double>(refreshes), 40.0 * static_cast<double>(c.displays.size() - 1) + 1);
    EXPECT_LE(played.retunes, 6 * static_cast<int>(c.displays.size())) << "retuned now and then, not at every present";
  }
}

}  // namespace
