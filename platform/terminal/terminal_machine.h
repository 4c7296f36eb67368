// terminal_machine.h - the machine of a program played on a terminal: the
// real-time machine, with the program's standard output held back until the
// terminal has been given back (in the middle of the picture it would be
// drawn over).
//
//   term::TerminalMachine machine;
//   int code = machine.run(program);
//   std::string held = machine.take_standard_output();   // once given back
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "realtime_machine.h"

namespace term {

class TerminalMachine final : public vga::RealtimeMachine {
 public:
  // The program's thread only.
  void write_standard_output(std::string_view text) override { standard_output_ += text; }
  std::string take_standard_output() { return std::exchange(standard_output_, {}); }

 private:
  std::string standard_output_;
};

}  // namespace term
