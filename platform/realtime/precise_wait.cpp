// precise_wait.cpp - monotonic time and precise absolute waits.
#include "precise_wait.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace realtime {
namespace {

// Sleeping ends late by the scheduler's wake-up latency; stopping the sleep
// a little before the deadline and spinning the rest keeps the wait on time
// without spinning through it. With the thread's timer slack at its finest
// (use_precise_timers), an idle machine wakes a sleeper within a few tens
// of microseconds, so the spin is held to that: a longer one would cover
// only the rare stalls of a busy machine, at the price of a spin at every
// wait. Within that bound the stretch follows the wake-ups each thread has
// seen: nearly the latest of its last 128, plus a margin. Stalls longer
// than the longest spin are left out: spinning cannot cover them, and
// would only burn the CPU that the others need.
class SpinStretch {
 public:
  core::Nanoseconds get() const { return stretch_; }

  void woke(core::Nanoseconds late) {
    recent_[next_++ % kKept] = late;
    if (next_ % kRenew != 0 || next_ < kKept) return;
    std::array<core::Nanoseconds, kKept> coverable{};
    std::size_t n = 0;
    for (const core::Nanoseconds l : recent_) {
      if (l + kMargin <= kMost) coverable[n++] = l;
    }
    if (n <= kIgnored) return;
    const auto nearly_latest = coverable.begin() + static_cast<std::ptrdiff_t>(n - 1 - kIgnored);
    std::nth_element(coverable.begin(), nearly_latest, coverable.begin() + static_cast<std::ptrdiff_t>(n));
    stretch_ = std::clamp(*nearly_latest + kMargin, kLeast, kMost);
  }

 private:
  static constexpr std::size_t kKept = 128;
  static constexpr std::size_t kRenew = 32;
  static constexpr std::size_t kIgnored = 2;
  static constexpr core::Nanoseconds kMargin = 10'000;
  static constexpr core::Nanoseconds kLeast = 20'000;
  static constexpr core::Nanoseconds kMost = 50'000;

  core::Nanoseconds stretch_ = kMost;
  std::array<core::Nanoseconds, kKept> recent_{};
  std::size_t next_ = 0;
};

thread_local SpinStretch t_spin;

timespec to_timespec(core::Nanoseconds t) {
  return {static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
}

}  // namespace

core::Nanoseconds now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<core::Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void use_precise_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

void sleep_until(core::Nanoseconds deadline) {
  const timespec ts = to_timespec(deadline);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void wait_until(core::Nanoseconds deadline) {
  const core::Nanoseconds wake = deadline - t_spin.get();
  if (now_ns() < wake) {
    sleep_until(wake);
    t_spin.woke(now_ns() - wake);
  }
  while (now_ns() < deadline) {
  }
}

}  // namespace realtime
