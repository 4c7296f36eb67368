// tty.cpp - the controlling terminal in raw mode, and giving it back.
#include "tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace term {
namespace {

// A give_back that finds a frame write stuck on a terminal that reads
// nothing stops waiting for it after this long.
constexpr std::chrono::milliseconds kStuckWriteWait{300};

// What the crash handler needs, in storage it may read from a signal.
struct CrashState {
  std::atomic<bool> armed{false};
  struct sigaction before[NSIG];
  int fd = -1;
  termios settings{};
  std::atomic<int> line_below{0};
  std::atomic<int> rows{0};
};
CrashState g_crash;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGTRAP, SIGSYS, SIGIO, SIGPWR, SIGSTKFLT,
                                 SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF};

// Async-signal-safe: writes and tcsetattr only, into a buffer on the stack.
void on_fatal_signal(int sig) {
  if (g_crash.armed.exchange(false)) {
    char buffer[64];
    std::size_t n = 0;
    const auto add = [&](const char* s) {
      while (*s != '\0' && n < sizeof buffer) buffer[n++] = *s++;
    };
    const auto add_number = [&](int v) {
      char digits[12];
      int k = 0;
      do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v > 0 && k < 12);
      while (k > 0 && n < sizeof buffer) buffer[n++] = digits[--k];
    };
    // CAN first: a sequence that a crashing write broke off ends here.
    add("\x18\x1b[?2026l\x1b[0m\x1b[?25h");
    const int below = g_crash.line_below.load();
    const int rows = g_crash.rows.load();
    if (below > 0) {
      add("\x1b[");
      add_number(below <= rows ? below : rows);
      add(";1H");
      add(below > rows ? "\r\n" : "\x1b[2K");
    }
    [[maybe_unused]] const ssize_t written = ::write(g_crash.fd, buffer, n);
    tcsetattr(g_crash.fd, TCSANOW, &g_crash.settings);
  }
  // SA_RESETHAND has put back the default action; the signal, blocked while
  // this runs, takes it when the handler returns.
  raise(sig);
}

}  // namespace

std::unique_ptr<Tty> Tty::open_controlling(std::string& why) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    why = term == nullptr || *term == '\0' ? "TERM is not set" : "TERM=dumb cannot move the cursor";
    return nullptr;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open /dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    ::close(fd);
    why = "/dev/tty is not a terminal";
    return nullptr;
  }
  return std::make_unique<Tty>(fd, true);
}

Tty::~Tty() {
  give_back({});
  if (owned_) ::close(fd_);
}

bool Tty::enter_raw(std::string& why) {
  if (tcgetattr(fd_, &saved_) != 0) {
    why = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    why = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    return false;
  }
  raw_settings_ = raw;
  raw_ = true;
  // Writes that never wait: the open file is shared with the shell only
  // where it was handed to us, and its flags are put back with the settings.
  flags_ = ::fcntl(fd_, F_GETFL);
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  return true;
}

bool Tty::send_unlocked(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  if (broken_) return false;
  waiting_.append(bytes);
  std::size_t sent = 0;
  while (sent < waiting_.size()) {
    const ssize_t n = ::write(fd_, waiting_.data() + sent, waiting_.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    broken_ = true;  // hung up, or no terminal any more: nothing will be read
    waiting_.clear();
    return false;
  }
  waiting_.erase(0, sent);
  return waiting_.empty();
}

bool Tty::write(std::string_view bytes) {
  std::lock_guard lock(output_);
  if (given_back_.load() || suspended_) return true;
  send_unlocked(bytes, {});
  return !broken_;
}

bool Tty::backed_up() const {
  std::lock_guard lock(output_);
  return !waiting_.empty();
}

void Tty::flush(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    {
      std::lock_guard lock(output_);
      if (given_back_.load() || suspended_ || waiting_.empty()) return;
      if (send_unlocked({}, {})) return;
    }
    // The wait for room is outside the lock, which a give_back may want.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

namespace {

// Polled rather than a timed lock: the wait is short and rare, and every
// thread checker understands try_lock. No write waits under the lock, so
// it is only ever held briefly.
std::unique_lock<std::mutex> lock_unless_stuck(std::mutex& output) {
  std::unique_lock lock(output, std::try_to_lock);
  for (auto give_up = std::chrono::steady_clock::now() + kStuckWriteWait;
       !lock.owns_lock() && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return lock;
}

// A farewell that cannot wait for a terminal that reads nothing: CAN ends
// the sequence that the abandoned bytes broke off.
std::string cut_short(std::string_view last) {
  std::string out = "\x18";
  out += last;
  return out;
}

}  // namespace

void Tty::restore_flags() {
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  flags_ = -1;
}

void Tty::give_back(std::string_view last, std::chrono::milliseconds wait) {
  const std::unique_lock lock = lock_unless_stuck(output_);
  if (given_back_.exchange(true)) return;
  if (!raw_) return;
  // A suspended terminal has its settings already; the cursor goes below
  // the picture again all the same.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (!send_unlocked(last, deadline) && !broken_) {
    waiting_.clear();
    send_unlocked(cut_short(last), {});
  }
  waiting_.clear();
  // TCSANOW: a drain would wait for the very reader that is not there.
  tcsetattr(fd_, TCSANOW, &saved_);
  restore_flags();
}

void Tty::suspend(std::string_view last) {
  const std::unique_lock lock = lock_unless_stuck(output_);
  if (given_back_.load() || suspended_ || !raw_) return;
  suspended_ = true;
  if (!send_unlocked(last, std::chrono::steady_clock::now() + kFarewellWait) && !broken_) {
    waiting_.clear();
    send_unlocked(cut_short(last), {});
  }
  waiting_.clear();
  tcsetattr(fd_, TCSANOW, &saved_);
  // Blocking again for the shell, which shares the terminal.
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
}

bool Tty::resume() {
  std::lock_guard lock(output_);
  if (given_back_.load() || !raw_) return false;
  // The shell may have changed the settings while the process was stopped:
  // raw mode is set again even where the terminal was not suspended here
  // (a stop by SIGSTOP, which cannot be caught).
  if (tcsetattr(fd_, TCSANOW, &raw_settings_) != 0) return false;
  if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  suspended_ = false;
  return true;
}

TerminalSize Tty::size() const {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

CrashRestore::CrashRestore(const Tty& tty) {
  g_crash.fd = tty.fd();
  g_crash.settings = tty.saved_settings();
  g_crash.armed.store(true);
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int sig : kFatalSignals) {
    sigaction(sig, nullptr, &g_crash.before[sig]);
    // A signal the process was told to ignore, or that something else
    // handles, is left as it is.
    if (g_crash.before[sig].sa_handler == SIG_DFL && (g_crash.before[sig].sa_flags & SA_SIGINFO) == 0) {
      sigaction(sig, &action, nullptr);
    }
  }
}

CrashRestore::~CrashRestore() {
  g_crash.armed.store(false);
  for (int sig : kFatalSignals) sigaction(sig, &g_crash.before[sig], nullptr);
}

void CrashRestore::set_line_below(int line_below, int rows) {
  g_crash.line_below.store(line_below);
  g_crash.rows.store(rows);
}

}  // namespace term
