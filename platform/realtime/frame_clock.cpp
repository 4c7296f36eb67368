// frame_clock.cpp - monotonic time and precise absolute waits.
#include "frame_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace vga {
namespace {

// Sleeping ends late by up to the scheduler's wake-up latency; stopping the
// sleep this far before the deadline and spinning the rest keeps the wait
// on time without spinning through it.
constexpr Nanoseconds kSpinStretch = 200'000;

timespec to_timespec(Nanoseconds t) {
  return {static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
}

}  // namespace

Nanoseconds now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void use_precise_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

void wait_until(Nanoseconds deadline) {
  const Nanoseconds wake = deadline - kSpinStretch;
  if (now_ns() < wake) {
    const timespec ts = to_timespec(wake);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  while (now_ns() < deadline) {
  }
}

}  // namespace vga
