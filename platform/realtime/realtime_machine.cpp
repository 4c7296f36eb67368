// realtime_machine.cpp - the program's waits on the real clock.
#include "realtime_machine.h"

#include <algorithm>

namespace vga {
namespace {

// The program's thread gets precise timers on its first wait.
void make_this_thread_precise() {
  static thread_local const bool precise = (use_precise_timers(), true);
  (void)precise;
}

}  // namespace

RealtimeMachine::RealtimeMachine(StartupScreen screen) : Machine(screen), origin_(now_ns()) {}

void RealtimeMachine::start_clock() {
  origin_ = now_ns();
  now_ = 0;
}

void RealtimeMachine::program_ended() {
  now_ = std::max(now_, clock_now());
  timeline().publish(now_, adapter(), kNever);
}

void RealtimeMachine::catch_up() {
  const Ticks real = clock_now();
  if (real - now_ > kFallBehind) now_ = real;
}

void RealtimeMachine::wait_until_program(Ticks deadline) {
  make_this_thread_precise();
  timeline().publish(now_, adapter(), deadline);
  wait_until(to_real(deadline));
  now_ = deadline;
}

void RealtimeMachine::wait_retrace_end() {
  // Never for a boundary that passed before the call, even when the
  // program runs a little behind its own time.
  wait_until_program(next_boundary_after(std::max(now_, clock_now())));
}

void RealtimeMachine::wait_milliseconds(std::uint16_t ms) {
  catch_up();
  wait_until_program(now_ + ms * kTicksPerMs);
}

host::Key RealtimeMachine::keyboard_read() {
  if (auto key = keys().try_pop()) return *key;
  timeline().publish(now_, adapter(), kNever);
  const host::Key key = keys().pop_wait();
  // The program goes on from the key's arrival; what it draws next is new.
  now_ = std::max(now_, clock_now());
  timeline().publish(now_, adapter(), now_);
  return key;
}

}  // namespace vga
