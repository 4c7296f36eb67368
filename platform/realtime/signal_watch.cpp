// signal_watch.cpp - synchronous signal handling on a watcher thread.
#include "signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
  // The watcher sleeps until a signal comes or it is told to stop.
  signals_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this, set] {
    if (signals_fd_ < 0 || stop_fd_ < 0) {
      // No descriptors to sleep on: a look every 50 ms.
      const timespec poll{0, 50'000'000};
      while (watching_.load()) {
        const int sig = sigtimedwait(&set, nullptr, &poll);
        if (sig > 0) on_signal_(sig);
      }
      return;
    }
    for (;;) {
      pollfd watched[2] = {{signals_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      signalfd_siginfo info{};
      if (::read(signals_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        on_signal_(static_cast<int>(info.ssi_signo));
      }
    }
  });
}

SignalWatch::~SignalWatch() {
  watching_.store(false);
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  for (const int fd : {signals_fd_, stop_fd_}) {
    if (fd >= 0) ::close(fd);
  }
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
