// process_guards.cpp - closed standard descriptors and fatal signals.
#include "process_guards.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pending_file.h"

namespace {

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGXFSZ, SIGVTALRM, SIGPROF};

volatile std::sig_atomic_t g_progress_on_terminal = 0;

void on_fatal_signal(int signal_number) {
  PendingFile::remove_all_pending_from_signal();
  if (g_progress_on_terminal) {
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, "\n", 1);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

bool hold_closed_standard_descriptors() {
  bool output_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    if (fd == STDOUT_FILENO) output_closed = true;
  }
  return output_closed;
}

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kFatalSignals) sigaddset(&set, signal_number);
  return set;
}

void handle_fatal_signals() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_mask = fatal_signal_set();
  for (int signal_number : kFatalSignals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void set_progress_line_standing(bool standing) { g_progress_on_terminal = standing ? 1 : 0; }
