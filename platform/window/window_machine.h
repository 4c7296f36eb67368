// window_machine.h - the machine of a program played in a window: the
// real-time machine, which says on standard error that a break is pending
// and that a second one stops the program at once (the window shows only
// the program's picture). The window ends the process on that second break
// (see show_window.h).
//
//   window::WindowMachine machine;
//   window::play_show_in_window(machine, program, {}, why);
#pragma once

#include "break_key.h"
#include "message_line.h"
#include "realtime_machine.h"

namespace window {

class WindowMachine final : public realtime::RealtimeMachine {
 protected:
  void on_break_pending() override {
    say_now(core::kBreakPendingNotice);
  }
};

}  // namespace window
