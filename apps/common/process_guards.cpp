// process_guards.cpp - closed standard descriptors (and the names that lead
// to them) and fatal signals.
#include "process_guards.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "pending_file.h"

namespace {

// Every signal whose default ends the process and that a person or the
// system sends: Ctrl+\ (SIGQUIT) and the resource limits (SIGXCPU, SIGXFSZ)
// as much as SIGTERM.
constexpr int kFatalSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,   SIGALRM,
                                 SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS};
// A crash leaves nothing either, unless something else (a sanitizer, a
// debugger's helper) has taken the signal already.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

volatile std::sig_atomic_t g_progress_on_terminal = 0;
bool g_closed[3] = {false, false, false};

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
    g_closed[fd] = true;
    if (fd == STDOUT_FILENO) output_closed = true;
  }
  return output_closed;
}

bool standard_descriptor_was_closed(int fd) { return fd >= 0 && fd <= 2 && g_closed[fd]; }

int standard_descriptor_named(const std::string& path) {
  const std::string pid = std::to_string(::getpid());
  const std::string own[] = {"/proc/" + pid + "/fd", "/proc/" + pid + "/task/" + pid + "/fd"};
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
    const auto slash = at.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
    // /dev/fd, /proc/self/fd and /proc/thread-self/fd all end at our own folder.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      const std::string resolved = real;
      std::free(real);
      if ((resolved == own[0] || resolved == own[1]) && name.size() == 1 && name[0] >= '0' && name[0] <= '2') {
        return name[0] - '0';
      }
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(at.c_str(), text.data(), text.size());
    if (length <= 0) return -1;
    text.resize(static_cast<std::size_t>(length));
    at = text.front() == '/' ? text : folder + "/" + text;
  }
  return -1;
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
  for (int signal_number : kCrashSignals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL ||
        (before.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

FatalSignalsHeld::FatalSignalsHeld() {
  const sigset_t held = fatal_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &held, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void set_progress_line_standing(bool standing) { g_progress_on_terminal = standing ? 1 : 0; }
