// keyboard.h - the keyboard BIOS's type-ahead queue: keys (character code,
// scan code) in the order they were pressed, kept until the program reads
// them. One thread pushes (the host's input), one thread pops (the program).
//
//   core::KeyQueue keys;
//   keys.push({'a', 0x1E});          // input thread
//   host::Key k = keys.pop_wait();    // program thread, waits for a key
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "host/host.h"

namespace core {

class KeyQueue {
 public:
  void push(host::Key key);
  std::optional<host::Key> try_pop();
  host::Key pop_wait();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<host::Key> keys_;
};

}  // namespace core
