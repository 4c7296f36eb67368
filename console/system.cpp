// system.cpp - the run time's start-up and exit.
#include "system.h"

#include "crt.h"
#include "host/host.h"

namespace {

host::BreakHandler saved_break_vector;
bool exiting;

}  // namespace

void RunProgram(void (*main_block)()) {
  exiting = false;
  if (!host::coprocessor_present()) {
    host::write_standard_output("Numeric co-processor required\n");
    host::terminate(255);
  }
  saved_break_vector = host::break_vector();
  crt_startup();
  main_block();
  Halt(0);
}

void Halt(std::uint8_t code) {
  // A break check in the close of Output can end the program again, with
  // 255; that inner Halt then finishes the exit.
  if (!exiting) {
    exiting = true;
    Input.mode = TextFile::Mode::closed;
    if (Output.mode == TextFile::Mode::output) {
      Output.mode = TextFile::Mode::closed;
      crt_flush(Output);
    }
  }
  host::set_break_vector(saved_break_vector);
  host::terminate(code);
}
