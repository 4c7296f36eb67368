// terminal_machine.h - the machine of a program played on a terminal: the
// real-time machine, with the program's standard output held back until the
// terminal has been given back (in the middle of the picture it would be
// drawn over), whether a break is pending (for the notice below the
// picture), and a second break handed to the terminal's owner, which ends
// the process at once.
//
//   term::TerminalMachine machine([] { /* give the terminal back, _exit(255) */ });
//   int code = machine.run(program);
//   std::string held = machine.take_standard_output();   // once given back
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "precise_wait.h"
#include "realtime_machine.h"

namespace term {

class TerminalMachine final : public realtime::RealtimeMachine {
 public:
  explicit TerminalMachine(std::function<void()> stop_at_once = {}) : stop_at_once_(std::move(stop_at_once)) {}

  // The program's thread only.
  void write_standard_output(std::string_view text) override { standard_output_ += text; }
  std::string take_standard_output() { return std::exchange(standard_output_, {}); }

  // The program has a break to act on at its next break check; any thread.
  bool break_pending() const { return break_pending_since_.load() != 0; }
  // Since when (realtime::now_ns()), 0 when none is; any thread.
  core::Nanoseconds break_pending_since() const { return break_pending_since_.load(); }

 protected:
  void on_break_pending() override { break_pending_since_.store(std::max<core::Nanoseconds>(1, realtime::now_ns())); }
  void on_stop_at_once() override {
    if (stop_at_once_) stop_at_once_();
  }

 private:
  std::string standard_output_;
  std::atomic<core::Nanoseconds> break_pending_since_{0};
  std::function<void()> stop_at_once_;  // any thread
};

}  // namespace term
