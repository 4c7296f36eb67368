// terminal_faults_test.cpp - nomwyck2 in a pseudo-terminal played by the
// test, one that stops reading what it is sent, or answers the graphics
// probe with numbers no terminal has: each case says what is done to it,
// how the process must end (and how soon), what the stats line must say,
// and that the terminal's settings afterwards are those from before. The
// cases run side by side, each in a pseudo-terminal of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve more address space than any limit leaves
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What a case does to the running show, once it has drawn for a moment.
enum class Act { signal, break_twice, stop };

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::string answer;       // to the probe's queries; empty: says nothing
  unsigned short xpixel = 0, ypixel = 0;  // what the kernel is told of the text area
  bool stop_reading = true;  // the terminal stops reading before the act
  Act act = Act::signal;
  int signal = SIGTERM;
  // How it must end: killed by `signal` (act signal), exit 255 (break
  // twice), stopped (stop), each with the terminal's settings given back.
  std::string stats;  // what the stats line must hold
  std::string typed = {};       // on the terminal a moment before the act
  std::string output_ends = {};  // what the terminal's last bytes must hold
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs one case to its end; what went wrong, if anything.
std::string run_case(const Case& c, int index) {
  const std::string err_path =
      (std::filesystem::temp_directory_path() / ("nw2-tfault-" + std::to_string(::getpid()) + "-" + std::to_string(index)))
          .string();
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 40;
  size.ws_xpixel = c.xpixel;
  size.ws_ypixel = c.ypixel;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("NOMWYCK2_TERMINAL_GRAPHICS");
    if (!kSanitized) {
      // Far more than the show needs, far less than a picture sized by a
      // hostile reply: such a picture ends the process here.
      const rlimit limit{1ul << 30, 1ul << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // A shell's part: the show in a process group of its own in the
    // foreground, so that a stop stops it (a session leader's own group
    // has no one to continue it, and the system discards its stops). The
    // signals sent here go on to it; how it ends comes back as the exit
    // code: 128 + a signal, 200 for a stop, or its own.
    ::signal(SIGTTOU, SIG_IGN);
    sigset_t relayed;
    sigemptyset(&relayed);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGXCPU, SIGUSR1}) sigaddset(&relayed, sig);
    ::sigprocmask(SIG_BLOCK, &relayed, nullptr);
    const pid_t show = fork();
    if (show > 0) {
      ::setpgid(show, show);
      for (;;) {
        const timespec tick{0, 2'000'000};
        const int sig = ::sigtimedwait(&relayed, nullptr, &tick);
        if (sig > 0) ::kill(show, sig == SIGUSR1 ? SIGKILL : sig);  // SIGUSR1: the test gives up on it
        int st = 0;
        if (::waitpid(show, &st, WNOHANG | WUNTRACED) != show) continue;
        if (WIFSTOPPED(st)) {
          ::kill(show, SIGKILL);
          _exit(200);
        }
        _exit(WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st));
      }
    }
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &relayed, nullptr);
    std::vector<char*> argv{const_cast<char*>(NOMWYCK2_BINARY), const_cast<char*>("--terminal"),
                            const_cast<char*>("--stats")};
    for (const std::string& a : c.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  termios before{};
  tcgetattr(slave, &before);

  std::atomic<bool> reading{true}, done{false};
  std::atomic<std::size_t> read_bytes{0};
  std::mutex tail_mutex;
  std::string tail;  // the last bytes the terminal read
  std::thread terminal([&] {
    std::string seen;
    bool answered = false;
    char buffer[4096];
    while (!done.load()) {
      if (!reading.load()) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      read_bytes += static_cast<std::size_t>(n);
      {
        std::lock_guard lock(tail_mutex);
        tail.append(buffer, static_cast<std::size_t>(n));
        if (tail.size() > 8192) tail.erase(0, tail.size() - 8192);
      }
      if (!answered) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("\x1b[c") != std::string::npos) {
          answered = true;
          if (!c.answer.empty()) {
            [[maybe_unused]] const ssize_t w = ::write(master, c.answer.data(), c.answer.size());
          }
        }
      }
    }
  });

  std::string failure;
  // Started (a slow start under a sanitizer's build is no fault): the
  // terminal raw, the picture begun.
  for (int i = 0; i < 1000; ++i) {
    termios now{};
    tcgetattr(slave, &now);
    if ((now.c_lflag & ICANON) == 0 && read_bytes.load() > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(1500ms);  // the title fades in: a frame's bytes every frame
  if (c.stop_reading) {
    reading.store(false);
    std::this_thread::sleep_for(1000ms);  // long enough for the terminal's buffer to fill
  }
  if (!c.typed.empty()) {
    [[maybe_unused]] const ssize_t w = ::write(master, c.typed.data(), c.typed.size());
    std::this_thread::sleep_for(300ms);
  }
  const auto acted = Clock::now();
  switch (c.act) {
    case Act::signal:
    case Act::stop: ::kill(pid, c.signal); break;
    case Act::break_twice: [[maybe_unused]] const ssize_t w = ::write(master, "\x03\x03", 2); break;
  }
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - acted < 5s) {
    std::this_thread::sleep_for(2ms);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - acted);
  termios after{};
  tcgetattr(slave, &after);
  if (waited != pid) {
    failure = "did not act within 5 s";
    ::kill(pid, SIGUSR1);
    bool reaped = false;
    for (int i = 0; i < 500 && !reaped; ++i) {
      reaped = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!reaped) std::this_thread::sleep_for(2ms);
    }
    if (!reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  } else {
    // A second in a release build; the sanitizers' builds run several times slower.
    if (took > (kSanitized ? 3000ms : 1000ms)) failure += "acted after " + std::to_string(took.count()) + " ms; ";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const int wanted = c.act == Act::signal ? 128 + c.signal : c.act == Act::stop ? 200 : 255;
    if (code != wanted) failure += "ended with " + std::to_string(code) + ", not " + std::to_string(wanted) + "; ";
    if (!same_settings(before, after)) failure += "the terminal's settings were not given back; ";
  }
  std::this_thread::sleep_for(50ms);  // the last bytes read
  done.store(true);
  terminal.join();
  if (!c.output_ends.empty() && tail.find(c.output_ends) == std::string::npos) {
    failure += "the terminal's last bytes lack the farewell; ";
  }
  ::close(slave);
  ::close(master);
  std::ifstream err(err_path);
  const std::string said{std::istreambuf_iterator<char>(err), {}};
  std::filesystem::remove(err_path);
  // Slower, a sanitizer's build may not fill the terminal within the second.
  const std::string stats = kSanitized && c.stop_reading && !c.stats.empty() ? std::string("stats: ") : c.stats;
  if (c.act != Act::stop && said.find(stats) == std::string::npos) {
    failure += "the stats line lacks '" + stats + "': " + said;
  }
  return failure;
}

TEST(TerminalFaults, AStalledTerminalOrAHostileReplyNeverHoldsTheShowOrItsEnd) {
  const std::string attributes = "\x1b[?62;4;22c";
  const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
  // Drawn in kitty graphics at scale 6, the title's fade-in sends the
  // whole image again at each step, which soon fills what the terminal
  // does not read.
  const std::string pixels = kitty_ok + "\x1b[6;40;20t" + attributes;
  const std::vector<Case> cases = {
      {"SIGTERM on a terminal that stopped reading", {}, pixels, 0, 0, true, Act::signal, SIGTERM,
       "frames dropped while the terminal read nothing"},
      {"SIGHUP on a terminal that stopped reading", {}, pixels, 0, 0, true, Act::signal, SIGHUP, "stats: "},
      {"SIGQUIT on a terminal that stopped reading", {}, pixels, 0, 0, true, Act::signal, SIGQUIT, ""},
      {"the break key twice on a terminal that stopped reading", {}, pixels, 0, 0, true, Act::break_twice, 0,
       "frames dropped while the terminal read nothing"},
      {"SIGTSTP on a terminal that stopped reading", {}, pixels, 0, 0, true, Act::stop, SIGTSTP, ""},
      {"a cell of 100000 x 100000 with kitty", {}, kitty_ok + "\x1b[6;100000;100000t" + attributes, 0, 0, false,
       Act::break_twice, 0, "terminal graphics: cells"},
      {"a negative cell", {"--terminal-graphics=sixel"}, "\x1b[6;-16;-8t" + attributes, 0, 0, false,
       Act::break_twice, 0, "is no size, drawn as characters"},
      {"a text area of 10000 x 10000 with kitty", {}, kitty_ok + "\x1b[4;10000;10000t" + attributes, 0, 0, false,
       Act::break_twice, 0, "out of range, drawn as characters"},
      {"the kernel's 65535 x 65535 pixels", {"--terminal-graphics=kitty"}, "", 65535, 65535, false,
       Act::break_twice, 0, "the kernel's text area of 65535x65535 pixels"},
      // The Linux console's Pause key: the notice it puts below the picture
      // goes with the farewell (the picture's 25 rows centred on 40: row 34).
      {"SIGTERM while paused", {"--terminal-graphics=cells"}, "", 0, 0, false, Act::signal, SIGTERM, "stats: ",
       "\x1b[P", "\x1b[?25h\x1b[34;1H\x1b[2K"},
      {"SIGXCPU while the terminal reads", {"--terminal-graphics=cells"}, "", 0, 0, false, Act::signal, SIGXCPU, ""},
      {"the largest cell believed, on a large terminal, in sixel", {}, "\x1b[6;128;64t" + attributes, 0, 0, false,
       Act::break_twice, 0, "terminal graphics: sixel"},
  };
  std::vector<std::string> failures(cases.size());
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] { failures[i] = run_case(cases[i], static_cast<int>(i)); });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failures[i], "") << cases[i].name;
}

}  // namespace
