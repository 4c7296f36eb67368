// The keyboard queue and the break key across threads, as a real host uses
// them: one thread types while the program's thread reads. Built into its
// own executable, labelled `threads`, so that it also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "crt.h"
#include "host.h"
#include "keyboard.h"
#include "machine.h"
#include "scancodes.h"
#include "show_run.h"

namespace {

TEST(KeyQueue, OneWriterOneReaderKeepEveryKeyInOrder) {
  constexpr int kKeys = 20000;
  core::KeyQueue queue;
  std::thread writer([&] {
    for (int k = 0; k < kKeys; ++k) {
      queue.push({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8)});
      if (k % 1000 == 0) std::this_thread::yield();
    }
  });
  int wrong = 0;
  for (int k = 0; k < kKeys; ++k) {
    // Alternate the waiting read with polling, as the program does.
    host::Key key{};
    if (k % 2 == 0) {
      key = queue.pop_wait();
    } else {
      std::optional<host::Key> polled;
      while (!(polled = queue.try_pop())) std::this_thread::yield();
      key = *polled;
    }
    if (key.code != static_cast<std::uint8_t>(k) || key.scan != static_cast<std::uint8_t>(k >> 8)) ++wrong;
  }
  writer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(queue.empty());
}

// A machine whose waits take no time; its keyboard is the plain queue.
class InstantMachine : public core::Machine {
 protected:
  core::Ticks time_now() override { return now_; }
  void sleep_until(core::Ticks t) override { now_ = t; }

 private:
  core::Ticks now_ = 0;
};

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

std::atomic<int> g_breaks_handled{0};

TEST(BreakKey, ASecondBreakFromAnotherThreadEndsAProgramWaitingForAKey) {
  // Pressed before or after the program hooks the key, as it happens: the
  // program reads the first break's key and waits on; the second ends it.
  for (const bool before_the_hook : {true, false}) {
    SCOPED_TRACE(before_the_hook ? "before the hook" : "after it");
    g_breaks_handled.store(0);
    InstantMachine machine;
    std::atomic<bool> hooked{false};
    std::thread presser([&] {
      if (!before_the_hook) {
        while (!hooked.load()) std::this_thread::yield();
      }
      machine.press_break();
      machine.press_break();
    });
    int keys_read = 0;
    const int code = machine.run([&] {
      host::set_break_vector([] { g_breaks_handled.fetch_add(1); });
      hooked.store(true);
      for (;;) {
        host::keyboard_read();
        ++keys_read;
      }
    });
    presser.join();
    EXPECT_EQ(code, 255);
    EXPECT_EQ(g_breaks_handled.load(), 1) << "the handler runs for the first break only";
    EXPECT_LE(keys_read, 1);
  }
}

}  // namespace
