// frame_clock.h - the real-time frame clock: boundaries every
// T = 800 * 449 / 25.175 MHz (14.268123 ms) on the monotonic clock, counted
// from a fixed origin, and precise waits to absolute deadlines that sleep
// most of the way and spin only the last stretch.
//
//   vga::FrameClock clock;                        // origin: now
//   auto next = clock.boundary(clock.frame_index(vga::now_ns()) + 1);
//   vga::wait_until(next);
#pragma once

#include <cstdint>

namespace vga {

using Nanoseconds = std::int64_t;

// CLOCK_MONOTONIC, in nanoseconds.
Nanoseconds now_ns();

// Waits until the monotonic clock reaches `deadline`: sleeps to a little
// before it, then spins. Returns at once for a deadline that has passed.
void wait_until(Nanoseconds deadline);

// Sleeps until the monotonic clock reaches `deadline`, without spinning:
// it ends late by the scheduler's wake-up latency (tens of microseconds)
// and costs next to no CPU.
void sleep_until(Nanoseconds deadline);

// Lowers the calling thread's timer slack, so that its sleeps end on time.
void use_precise_timers();

class FrameClock {
 public:
  static constexpr std::int64_t kPeriodNumerator = 14'368'000'000;  // T = 14,368,000,000 / 1007 ns
  static constexpr std::int64_t kPeriodDenominator = 1'007;
  static constexpr Nanoseconds kFrameStartDelay = 1'100'000;  // a frame begins 1.1 ms after its boundary

  FrameClock() : origin_(now_ns()) {}
  explicit FrameClock(Nanoseconds origin) : origin_(origin) {}

  Nanoseconds origin() const { return origin_; }
  Nanoseconds boundary(std::int64_t k) const {
    return origin_ + k * kPeriodNumerator / kPeriodDenominator;
  }
  // The boundary at or before `t` (index 0 before the origin).
  std::int64_t frame_index(Nanoseconds t) const {
    if (t <= origin_) return 0;
    return (t - origin_) * kPeriodDenominator / kPeriodNumerator;
  }
  // The first boundary strictly after `t`.
  Nanoseconds next_boundary_after(Nanoseconds t) const {
    std::int64_t k = frame_index(t);
    while (boundary(k) <= t) ++k;
    return boundary(k);
  }
  Nanoseconds frame_start(std::int64_t k) const { return boundary(k) + kFrameStartDelay; }
  // The most recent frame that has begun by `t`, or -1 before frame 0.
  std::int64_t latest_frame_begun(Nanoseconds t) const {
    const Nanoseconds since = t - origin_ - kFrameStartDelay;
    if (since < 0) return -1;
    std::int64_t k = since * kPeriodDenominator / kPeriodNumerator;
    while (frame_start(k + 1) <= t) ++k;
    return k;
  }

 private:
  Nanoseconds origin_;
};

}  // namespace vga
