// precise_wait.h - the monotonic clock, and waits to absolute deadlines on
// it: precise ones that sleep most of the way and spin only the last
// stretch, and plain sleeps.
//
//   realtime::wait_until(realtime::now_ns() + 1'000'000);   // 1 ms, to the microsecond
//   realtime::sleep_until(deadline);                   // late by the wake-up latency
#pragma once

#include <cstdint>

#include "core/frame_clock.h"

namespace realtime {

// CLOCK_MONOTONIC, in nanoseconds.
core::Nanoseconds now_ns();

// Waits until the monotonic clock reaches `deadline`: sleeps to a little
// before it, then spins. Returns at once for a deadline that has passed.
void wait_until(core::Nanoseconds deadline);

// Sleeps until the monotonic clock reaches `deadline`, without spinning:
// it ends late by the scheduler's wake-up latency (tens of microseconds)
// and costs next to no CPU.
void sleep_until(core::Nanoseconds deadline);

// Lowers the calling thread's timer slack, so that its sleeps end on time.
void use_precise_timers();

}  // namespace realtime
