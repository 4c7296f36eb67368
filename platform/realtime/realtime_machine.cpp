// realtime_machine.cpp - waits and frame sampling on the real clock.
#include "realtime_machine.h"

#include <algorithm>

namespace vga {

RealtimeMachine::RealtimeMachine(StartupScreen screen) : Machine(screen) {}

RealtimeMachine::~RealtimeMachine() { stop_frames(); }

namespace {

// The program's thread gets precise timers on its first wait.
void make_this_thread_precise() {
  static thread_local const bool precise = (use_precise_timers(), true);
  (void)precise;
}

}  // namespace

void RealtimeMachine::wait_retrace_end() {
  make_this_thread_precise();
  const Nanoseconds deadline = clock_.next_boundary_after(now_ns());
  wait_until(deadline);
  if (wait_log_ != nullptr) wait_log_->retrace_lateness.push_back(now_ns() - deadline);
}

void RealtimeMachine::wait_milliseconds(std::uint16_t ms) {
  make_this_thread_precise();
  const Nanoseconds deadline = now_ns() + static_cast<Nanoseconds>(ms) * 1'000'000;
  wait_until(deadline);
  if (wait_log_ != nullptr) wait_log_->delay_lateness.push_back(now_ns() - deadline);
}

void RealtimeMachine::start_frames() {
  if (ticking_.exchange(true)) return;
  ticker_ = std::thread([this] { tick(); });
}

void RealtimeMachine::stop_frames() {
  if (!ticking_.exchange(false)) return;
  if (ticker_.joinable()) ticker_.join();
}

void RealtimeMachine::tick() {
  use_precise_timers();
  std::int64_t k = clock_.latest_frame_begun(now_ns()) + 1;
  while (ticking_.load()) {
    if (precise_frame_starts_) {
      wait_until(clock_.frame_start(k));
    } else {
      sleep_until(clock_.frame_start(k));
    }
    adapter().copy_screen(sampled_);
    on_frame(k, sampled_);
    // A host that fell behind skips to the frame that is due, never shows
    // frames late.
    k = std::max(k + 1, clock_.latest_frame_begun(now_ns()) + 1);
  }
}

}  // namespace vga
