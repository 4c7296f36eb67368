// signal_watch.h - SIGINT, SIGTERM and SIGHUP (and any others asked for,
// such as the job-control signals SIGTSTP and SIGCONT) taken off the
// process's threads and delivered to a callback on a thread of their own,
// where it may lock, allocate and talk to SDL or the terminal.
//
// Construct it on the main thread before starting any other thread: the
// signals are blocked in the constructing thread, and threads started later
// inherit that.
//
//   realtime::SignalWatch signals([&](int sig) {
//     if (sig == SIGINT) machine.press_break(); else quit(sig);
//   });
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

namespace realtime {

class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> on_signal, std::initializer_list<int> also = {});
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::atomic<bool> watching_{true};
  int signals_fd_ = -1;  // the watched signals, read as they come
  int stop_fd_ = -1;     // written once, to end the watcher's sleep
  std::thread thread_;
};

// Ends the process by `sig` with its default action, as if it had never
// been caught.
[[noreturn]] void die_by_signal(int sig);

// Stops the process by `sig` (SIGTSTP, say, after the callback has tidied
// up for it) as its default action would, and returns once the process has
// been continued, or at once where the system discards the stop (a process
// group without a shell to continue it).
void stop_by_signal(int sig);

}  // namespace realtime
