// signal_watch.h - SIGINT, SIGTERM and SIGHUP taken off the process's
// threads and delivered to a callback on a thread of their own, where it may
// lock, allocate and talk to SDL or the terminal.
//
// Construct it on the main thread before starting any other thread: the
// signals are blocked in the constructing thread, and threads started later
// inherit that.
//
//   vga::SignalWatch signals([&](int sig) {
//     if (sig == SIGINT) machine.press_break(); else quit(sig);
//   });
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vga {

class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> on_signal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::atomic<bool> watching_{true};
  std::thread thread_;
};

// Ends the process by `sig` with its default action, as if it had never
// been caught.
[[noreturn]] void die_by_signal(int sig);

}  // namespace vga
