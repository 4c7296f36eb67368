// refresh_meter.h - a display's refresh rate as a host's own vsync'd
// presents show it: for the display-locked clock (pacing_clock.h) where the
// display does not say its rate, says one the presents contradict, or
// changes it while the program plays (a window moved to another display).
//
// A present that waits for the display returns just after a refresh, so
// the time between two returns spans a whole number of refreshes: one
// mostly, more when the host missed some. The meter takes the median of the
// recent intervals as the refresh period, counts each interval as the
// refreshes it spans at that period (at least one: every present is shown),
// as the locked clock counts them, and divides the refreshes by the time
// they took, leaving out stalls of more than kStall periods. So neither
// outliers, nor missed refreshes, nor returns late by less than half a
// period move the estimate, and the rate it gives is the one the locked
// clock advances at, which is what the program's time is scaled by.
//
// A rate stands until the recent intervals' median has left it by more than
// kChange for kRecent presents in a row: then the presents are measured afresh from the recent intervals
// that agree with the new median. A measured rate is refined as presents
// come, each time the presents it rests on have doubled and it has moved by
// kRefine, so that a host locks to it at once and retunes its clock only
// now and then.
//
// Pure: times are nanoseconds on any one clock. Not thread-safe: one
// presenter owns it.
//
//   core::RefreshMeter meter(reported_hz);      // 0: the display does not say
//   meter.present(now_ns());                    // after each vsync'd present
//   const core::RefreshMeter::Reading r = meter.reading();
//   if (r.verdict == core::RefreshMeter::Verdict::paced) lock_to(r.hz);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "frame_clock.h"

namespace core {

class RefreshMeter {
 public:
  // Intervals looked at for the period and for steadiness.
  static constexpr int kRecent = 15;
  // Intervals a first measured rate rests on.
  static constexpr int kFirst = 24;
  // Of the recent intervals, how many must lie within kBand of their
  // median for the presents to keep a pace.
  static constexpr int kSteady = 10;
  static constexpr double kBand = 0.15;
  // A median this far from the standing rate's period is a new rate.
  static constexpr double kChange = 0.04;
  // A standing rate is refined when the measurement has left it by this.
  static constexpr double kRefine = 0.0005;
  // An interval of more than this many periods is a stall, not refreshes.
  static constexpr double kStall = 8.0;
  // A median interval below this is presents that do not wait (over 500 Hz).
  static constexpr Nanoseconds kUnpacedNs = 2'000'000;

  enum class Verdict {
    measuring,  // too few presents yet
    paced,      // a steady rate: hz
    unpaced,    // the presents return at once
    unsteady,   // the presents keep no steady pace
  };
  struct Reading {
    Verdict verdict = Verdict::measuring;
    double hz = 0;          // paced: the rate to lock to
    bool measured = false;  // paced: hz is the presents', not the display's word
  };

  // A meter for a display that says it refreshes at `reported_hz` (0 or
  // less: it does not say), which stands until the presents contradict it.
  explicit RefreshMeter(double reported_hz = 0) {
    if (reported_hz > 0) reading_ = {Verdict::paced, reported_hz, false};
  }

  // A present returned at `at`, no earlier than the one before.
  void present(Nanoseconds at) {
    if (have_last_ && at >= last_) add(at - last_);
    have_last_ = true;
    last_ = std::max(last_, at);
  }

  const Reading& reading() const { return reading_; }

 private:
  void add(Nanoseconds interval) {
    recent_[static_cast<std::size_t>(next_)] = interval;
    next_ = (next_ + 1) % kRecent;
    recent_count_ = std::min(recent_count_ + 1, kRecent);
    // The standing measurement takes the interval first, at its period.
    if (segment_period_ > 0) count(interval, segment_period_);
    if (recent_count_ < kRecent) return;

    std::array<Nanoseconds, kRecent> sorted = recent_;
    std::nth_element(sorted.begin(), sorted.begin() + kRecent / 2, sorted.end());
    const auto median = static_cast<double>(sorted[kRecent / 2]);
    const bool steady = in_band(median) >= kSteady;

    if (reading_.verdict != Verdict::paced) {
      // Not yet locked: a verdict once there have been enough presents.
      if (median < static_cast<double>(kUnpacedNs)) {
        reading_ = {Verdict::unpaced, 1e9 / std::max(median, 1.0), true};
        return;
      }
      if (!steady) {
        if (intervals_seen_ >= kFirst) reading_ = {Verdict::unsteady, 0, true};
        ++intervals_seen_;
        return;
      }
      if (segment_period_ == 0) restart(median);
      if (segment_intervals_ >= kFirst) publish(true);
      return;
    }
    // Locked: a new rate when the steady median has left the standing one
    // for as long as the recent intervals last (a jittery median strays for
    // a present or two).
    const double standing_period = 1e9 / reading_.hz;
    const bool away = steady && std::abs(median / standing_period - 1) > kChange;
    away_ = away ? away_ + 1 : 0;
    if (away_ >= kRecent) {
      away_ = 0;
      restart(median);
      publish(true);
      return;
    }
    if (segment_period_ == 0) restart(standing_period);  // the display's word, checked from here on
    if (reading_.measured && segment_intervals_ >= std::max(kFirst, 2 * published_at_) &&
        std::abs(segment_hz() / reading_.hz - 1) > kRefine) {
      publish(true);
    }
    // The display's word stands unless the presents contradict it.
    if (!reading_.measured && segment_intervals_ >= kFirst && std::abs(segment_hz() / reading_.hz - 1) > kChange) {
      publish(true);
    }
  }

  // How many recent intervals lie within kBand of `median`.
  int in_band(double median) const {
    int n = 0;
    for (const Nanoseconds v : recent_) n += std::abs(static_cast<double>(v) / median - 1) <= kBand;
    return n;
  }

  // A fresh measurement at `period`, from the recent intervals that agree with it.
  void restart(double period) {
    segment_period_ = period;
    segment_refreshes_ = 0;
    segment_ns_ = 0;
    segment_intervals_ = 0;
    for (const Nanoseconds v : recent_) {
      if (std::abs(static_cast<double>(v) / period - 1) <= kBand) count(v, period);
    }
  }

  void count(Nanoseconds interval, double period) {
    const double spans = static_cast<double>(interval) / period;
    if (spans > kStall) return;
    segment_refreshes_ += std::max<std::int64_t>(1, std::llround(spans));
    segment_ns_ += interval;
    ++segment_intervals_;
  }

  double segment_hz() const {
    return segment_ns_ > 0 ? static_cast<double>(segment_refreshes_) * 1e9 / static_cast<double>(segment_ns_) : 0;
  }

  void publish(bool measured) {
    const double hz = segment_hz();
    if (hz <= 0) return;
    reading_ = {Verdict::paced, hz, measured};
    segment_period_ = 1e9 / hz;
    published_at_ = segment_intervals_;
  }

  Reading reading_;
  std::array<Nanoseconds, kRecent> recent_{};
  int next_ = 0;
  int recent_count_ = 0;
  int intervals_seen_ = 0;  // unlocked: steady or not, since the recent window filled
  bool have_last_ = false;
  Nanoseconds last_ = 0;
  // The measurement under way: its period, and the refreshes it has counted
  // over how long.
  double segment_period_ = 0;
  std::int64_t segment_refreshes_ = 0;
  Nanoseconds segment_ns_ = 0;
  int segment_intervals_ = 0;
  int published_at_ = 0;  // segment_intervals_ when the rate standing was given
  int away_ = 0;          // presents in a row whose median has left the standing rate
};

}  // namespace core
