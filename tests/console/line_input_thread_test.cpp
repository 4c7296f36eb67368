// line_input_thread_test.cpp - the console's line input with the keys typed
// on another thread, as a real host types them: the line read in full, and
// a break key that ends the wait. Built into an executable labelled
// `threads`, so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/machine.h"
#include "core/scancodes.h"
#include "crt.h"
#include "host/host.h"
#include "instant_machine.h"
#include "show_run.h"

namespace {

void start_end_screen() {
  crt_startup();
  host::video_interrupt(0x0013);
  DirectVideo = false;
  TextColor(9);
  host::video_set_cursor({4, 25});
}

// Waits until the program's thread has echoed `columns` characters.
void wait_for_echo(const InstantMachine& machine, int columns) {
  while (machine.adapter().cursor().column < 25 + columns) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST(LineInput, ReadsALineTypedOnAnotherThread) {
  InstantMachine machine;
  std::thread keyboard([&] {
    for (const char c : std::string("hello\r")) {
      const auto code = static_cast<std::uint8_t>(c);
      machine.keys().push({code, core::for_character(code)});
    }
  });
  const int code = machine.run([] {
    start_end_screen();
    ReadLn();
  });
  keyboard.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Input.buffer), Input.end), "hello\r\n");
}

TEST(LineInput, ABreakKeyFromAnotherThreadEndsTheWait) {
  InstantMachine machine;
  std::thread keyboard([&] {
    machine.keys().push({'o', core::for_character('o')});
    machine.keys().push({'k', core::for_character('k')});
    wait_for_echo(machine, 2);  // the reader now waits for a key
    machine.press_break();
  });
  const int code = machine.run([] {
    start_end_screen();
    ReadLn();
  });
  keyboard.join();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(machine.adapter().cursor().row, 5);
  // "^C" right after "ok", and nothing left queued.
  vga::Screen screen;
  machine.adapter().copy_screen(screen);
  EXPECT_EQ(text_at(screen.pixels, 4, 25, 5), "ok^C ");
  EXPECT_TRUE(machine.keys().empty());
}

}  // namespace
