// pacing_clock.h - how a real-time host turns its real time into the frame
// clock, in one of two modes:
//
//   exact    the frame clock is real time: 70.086 frames a second, whatever
//            the display does (a 60 Hz display never shows about one frame
//            in seven).
//   display  display-locked: the frame clock advances one frame per display
//            refresh (or per n refreshes on a fast display), and the
//            program's time with it, so that the display shows every frame
//            once, in the virtual clock's order, only slower or faster.
//            Between two refreshes the clock runs at the display's pace,
//            and it never passes the next refresh (nor so the next
//            frame's boundary) before that refresh has come, so the
//            program's waits and the presenter cannot drift apart.
//
// Times in are nanoseconds since the host's origin (for the locked mode,
// ideally a refresh). Not thread-safe: a host that reads it from two threads
// guards it.
//
// A locked clock follows a display whose rate turns out otherwise, or
// changes (refresh_meter.h says when): retune() takes the new rate at the
// next frame boundary, so the frames go on in order, none skipped or shown
// twice, and the clock never goes back.
//
//   auto clock = core::PacingClock::locked(60.0);     // or PacingClock{} (exact)
//   core::Ticks now = clock.now(ns);                  // the program's waits
//   std::int64_t k = clock.refresh(vsync_ns);        // the presenter, at a refresh:
//   if (k >= 0) present(timeline.frame(k));          //   the frame for it
//   clock.retune(144.0);                             // the display turned out otherwise
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "frame_clock.h"

namespace core {

// The frame rate of mode 0x13: 25.175 MHz / (800 * 449).
inline constexpr double kFrameRateHz = 25'175'000.0 / (800.0 * 449.0);
// The refresh rates display-locked pacing accepts.
inline constexpr double kLockableMinHz = 50.0;
inline constexpr double kLockableMaxHz = 250.0;

// How many refreshes make one show frame on a display of `refresh_hz`: 1
// below 100 Hz, else the n whose refresh_hz / n is nearest 70.086 (120 Hz:
// 2, 60 frames a second; 144 Hz: 2, 72). None when the rate is unknown (0)
// or outside 50-250 Hz.
inline std::optional<int> refreshes_per_frame(double refresh_hz) {
  if (!(refresh_hz >= kLockableMinHz && refresh_hz <= kLockableMaxHz)) return std::nullopt;
  if (refresh_hz < 100.0) return 1;
  int best = 1;
  for (int n = 2; n <= 5; ++n)
    if (std::abs(refresh_hz / n - kFrameRateHz) < std::abs(refresh_hz / best - kFrameRateHz)) best = n;
  return best;
}

enum class Pacing { exact, display };

class PacingClock {
 public:
  // The exact clock.
  PacingClock() = default;

  // Locked to a display of `refresh_hz`; the exact clock when it cannot
  // lock to that rate (see refreshes_per_frame).
  static PacingClock locked(double refresh_hz) {
    PacingClock clock;
    if (const auto every = refreshes_per_frame(refresh_hz)) {
      clock.pacing_ = Pacing::display;
      clock.refresh_hz_ = refresh_hz;
      clock.every_ = *every;
      clock.refresh_ns_ = 1e9 / refresh_hz;
    }
    return clock;
  }

  Pacing pacing() const { return pacing_; }
  // The display's refresh rate locked to; 0 on the exact clock.
  double refresh_hz() const { return refresh_hz_; }
  // Refreshes per show frame; 1 on the exact clock.
  int refreshes_per_show_frame() const { return every_; }
  // Show frames a second.
  double frame_rate() const { return pacing_ == Pacing::exact ? kFrameRateHz : refresh_hz_ / every_; }

  // The frame clock at real time `ns` (never earlier than the last refresh).
  Ticks now(Nanoseconds ns) const {
    if (pacing_ == Pacing::exact) return ns <= 0 ? 0 : ns_to_ticks(ns);
    // Never past the next refresh before it has come: a refresh that comes
    // late would take the clock back.
    const double since = static_cast<double>(into_frame()) * refresh_ns_ +
                         std::clamp(static_cast<double>(ns - last_refresh_ns_), 0.0, refresh_ns_);
    const auto into = static_cast<Ticks>(since / (every_ * refresh_ns_) * static_cast<double>(kFramePeriod));
    return frame_boundary(frames()) + std::clamp<Ticks>(into, 0, kFramePeriod - 1);
  }

  // When the frame clock reaches `t`, as far as can be known now: exact on
  // the exact clock; on the locked clock an estimate at the display's pace,
  // which a wait checks against now() when it ends.
  Nanoseconds real_time_of(Ticks t) const {
    if (pacing_ == Pacing::exact) return ticks_to_ns(t);
    const double frame_ns = every_ * refresh_ns_;
    const double frame_begun_ns =
        static_cast<double>(last_refresh_ns_) - static_cast<double>(into_frame()) * refresh_ns_;
    const double ahead = static_cast<double>(t - frame_boundary(frames())) / kFramePeriod * frame_ns;
    return static_cast<Nanoseconds>(std::ceil(frame_begun_ns + ahead));
  }

  // A refresh of the display at real time `ns`. Refreshes the host missed
  // since the last (a gap of more than a refresh period and a half) count
  // as refreshes all the same, so the show keeps the display's time. On the
  // locked clock, returns the show frame the refresh presents (the one that
  // began before the boundary it reached), or -1 at a refresh between two
  // frames' (every n-th on a fast display) and before frame 0; on the exact
  // clock the frame that has most recently begun.
  std::int64_t refresh(Nanoseconds ns) {
    std::int64_t count = 1;
    if (have_refresh_ && refresh_ns_ > 0 && !after_hold_)
      count = std::max<std::int64_t>(1, std::llround(static_cast<double>(ns - last_refresh_ns_) / refresh_ns_));
    after_hold_ = false;
    missed_ = count - 1;
    have_refresh_ = true;
    last_refresh_ns_ = std::max(last_refresh_ns_, ns);
    if (pacing_ == Pacing::exact) return latest_frame_begun(now(ns));
    const std::int64_t before = frames();
    refreshes_ += count;
    const std::int64_t now_frames = frames();
    // A new rate from the boundary the display has just reached or passed
    // (refreshes past it are left to the new rate's frame): between
    // refreshes the clock runs at the display's pace, and a new pace there
    // could take it back.
    if (retune_hz_ > 0 && now_frames > before) take_retune();
    if (now_frames == before) return -1;
    return now_frames - 1;
  }

  // The clock stood still (the Pause key) and goes on: the next refresh
  // follows the last one directly, however long ago that came, so that the
  // hold counts as no missed refresh.
  void after_hold() { after_hold_ = true; }

  // Locks to a display of `refresh_hz` from the next refresh that reaches a
  // frame boundary on, the frames counted so far kept (refresh_hz() says
  // the new rate from then); nothing on the exact clock, or at a rate it
  // cannot lock to (see refreshes_per_frame), where the refreshes go on
  // being counted at the rate locked to.
  void retune(double refresh_hz) {
    if (pacing_ != Pacing::display || !refreshes_per_frame(refresh_hz)) return;
    retune_hz_ = refresh_hz;
  }

  // Refreshes the host missed before the last one (0 when it came on time).
  std::int64_t missed_refreshes() const { return missed_; }

  // Sets the refresh period the exact clock uses to tell missed refreshes,
  // once the host has measured it.
  void set_refresh_period_for_gaps(double refresh_hz) {
    if (pacing_ == Pacing::exact && refresh_hz > 0) refresh_ns_ = 1e9 / refresh_hz;
  }

 private:
  // Frames from those counted before the last retune on.
  std::int64_t frames() const { return base_frames_ + (refreshes_ - base_refreshes_) / every_; }
  // Refreshes into the frame under way.
  std::int64_t into_frame() const { return (refreshes_ - base_refreshes_) % every_; }

  void take_retune() {
    base_frames_ = frames();
    base_refreshes_ = refreshes_;
    refresh_hz_ = retune_hz_;
    every_ = *refreshes_per_frame(retune_hz_);
    refresh_ns_ = 1e9 / retune_hz_;
    retune_hz_ = 0;
  }

  Pacing pacing_ = Pacing::exact;
  double refresh_hz_ = 0;
  int every_ = 1;
  double refresh_ns_ = 0;
  std::int64_t refreshes_ = 0;
  std::int64_t base_frames_ = 0;     // frames at the last retune
  std::int64_t base_refreshes_ = 0;  // refreshes at the last retune
  double retune_hz_ = 0;             // the rate to take at the next frame boundary, if any
  Nanoseconds last_refresh_ns_ = 0;
  bool have_refresh_ = false;
  bool after_hold_ = false;
  std::int64_t missed_ = 0;
};

}  // namespace core
