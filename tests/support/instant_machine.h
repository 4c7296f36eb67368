// instant_machine.h - a machine whose waits take no time and whose keyboard
// is the plain queue: for tests where another thread types, presses the
// break key or watches the screen while the program runs.
//
//   InstantMachine machine;
//   std::thread keyboard([&] { machine.keys().push(key); });
//   machine.run([] { ReadLn(); });
#pragma once

#include "core/machine.h"

class InstantMachine : public core::Machine {
 protected:
  core::Ticks time_now() override { return now_; }
  void sleep_until(core::Ticks t) override { now_ = t; }

 private:
  core::Ticks now_ = 0;
};
