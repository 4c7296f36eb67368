// signal_watch.cpp - synchronous signal handling on a watcher thread.
#include "signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace realtime {
namespace {

// The signals to watch, less those the process was started ignoring (as
// nohup does with SIGHUP): a blocked signal stays pending even when it is
// ignored, so watching it would override the user's choice.
sigset_t watched_signals(std::initializer_list<int> also) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  for (int sig : also) sigaddset(&set, sig);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) != 1) continue;
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) sigdelset(&set, sig);
  }
  return set;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> on_signal, std::initializer_list<int> also)
    : on_signal_(std::move(on_signal)) {
  const sigset_t set = watched_signals(also);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    const timespec poll{0, 50'000'000};
    while (watching_.load()) {
      const int sig = sigtimedwait(&set, nullptr, &poll);
      if (sig > 0) on_signal_(sig);
    }
  });
}

SignalWatch::~SignalWatch() {
  watching_.store(false);
  if (thread_.joinable()) thread_.join();
}

void die_by_signal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void stop_by_signal(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // Only this thread takes it, with the default action, which stops every
  // thread; it is blocked again once the process goes on.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace realtime
