// The keyboard queue and the break key across threads, as a real host uses
// them: one thread types or presses the break key while the program's
// thread reads. Built into an executable labelled `threads`, so that it
// also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/keyboard.h"
#include "core/machine.h"
#include "host/host.h"
#include "instant_machine.h"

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
