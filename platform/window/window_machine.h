// window_machine.h - the machine of a program played in a window: the
// real-time machine, which says on standard error that a break is pending
// and that a second one stops the program at once (the window shows only
// the program's picture). The window ends the process on that second break
// (see show_window.h).
//
//   window::WindowMachine machine(identity);
//   window::play_show_in_window(machine, program, {.program = identity}, why);
#pragma once

#include <utility>

#include "break_key.h"
#include "program_identity.h"
#include "realtime_machine.h"

namespace window {

class WindowMachine final : public realtime::RealtimeMachine {
 public:
  explicit WindowMachine(core::ProgramIdentity program) : program_(std::move(program)) {}

 protected:
  void on_break_pending() override { program_.say(core::kBreakPendingNotice); }

 private:
  const core::ProgramIdentity program_;
};

}  // namespace window
