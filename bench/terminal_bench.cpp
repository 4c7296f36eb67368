// terminal_bench.cpp - what the terminal host costs: nomwyck2 runs in a
// pseudo-terminal of 100 x 30 cells of 10 x 20 pixels with
// NOMWYCK2_HOST=terminal, drawing in characters, sixel or kitty graphics as
// the second argument says (NOMWYCK2_TERMINAL_GRAPHICS; the pseudo-terminal
// answers no query, so the pixels come at scale 2 by the size the kernel
// keeps); everything it writes is read and counted. Ctrl+C is typed in flash phase 1, so the show
// ends at caption screen 2 (~32.8 s). Measured over flash phases 1-4
// (7 s to 32 s), where every frame changes the whole picture's background:
// bytes written to the terminal per second, frames written per second, and
// the CPU time of each of the process's threads per second.
//
//   bench_terminal build/nomwyck2 [cells|sixel|kitty]
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kWindowStart = 7.0;  // flash phase 1 begins at 6.65 s
constexpr double kBreakAt = 8.0;
constexpr double kWindowEnd = 32.0;   // caption screen 2 comes at 32.8 s
constexpr double kGiveUp = 60.0;
constexpr double kGoalPercent = 3.0;

double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ThreadTime {
  std::string name;
  double cpu_s = 0;
};

// CPU time of each thread of `pid`, by thread id: from schedstat (ns) where
// the kernel keeps it, else from stat (clock ticks).
std::map<long, ThreadTime> thread_times(pid_t pid) {
  std::map<long, ThreadTime> times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return times;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    ThreadTime t;
    t.name = read_text(task + "/comm");
    while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    const std::string schedstat = read_text(task + "/schedstat");
    if (!schedstat.empty()) {
      t.cpu_s = std::atof(schedstat.c_str()) / 1e9;
    } else {
      const std::string stat = read_text(task + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string field;
      long long ticks = 0;
      for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14 || k == 15) ticks += std::atoll(field.c_str());
      }
      t.cpu_s = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    times[std::atol(entry->d_name)] = t;
  }
  closedir(dir);
  return times;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s NOMWYCK2_BINARY [cells|sixel|kitty]\n", argv[0]);
    return 2;
  }
  const char* graphics = argc == 3 ? argv[2] : "cells";
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  size.ws_xpixel = 1000;
  size.ws_ypixel = 600;
  int master = -1;
  const double start = now_s();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::fprintf(stderr, "bench_terminal: forkpty: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    setenv("NOMWYCK2_HOST", "terminal", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("NOMWYCK2_TERMINAL_GRAPHICS", graphics, 1);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    std::fprintf(stderr, "bench_terminal: cannot run %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }

  std::string in_window;
  long long total_bytes = 0;
  std::map<long, ThreadTime> at_start, at_end;
  bool broke = false;
  char buffer[65536];
  for (;;) {
    const double t = now_s() - start;
    if (at_start.empty() && t >= kWindowStart) at_start = thread_times(child);
    if (!broke && t >= kBreakAt) {
      broke = write(master, "\x03", 1) == 1;
    }
    if (at_end.empty() && t >= kWindowEnd) at_end = thread_times(child);
    if (t > kGiveUp) {
      std::fprintf(stderr, "bench_terminal: the show did not end; stopping it\n");
      kill(child, SIGTERM);
      break;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has ended and closed the terminal
    total_bytes += n;
    if (t >= kWindowStart && t < kWindowEnd) in_window.append(buffer, static_cast<std::size_t>(n));
  }
  const double end = now_s() - start;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  close(master);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  const double window = kWindowEnd - kWindowStart;
  std::printf("  terminal 100x30, %s; the show ran %.1f s and ended with exit code %d (255 expected)\n",
              std::strcmp(graphics, "cells") == 0 ? "cells, 24-bit colour" : graphics, end, code);
  std::printf("  flash phases 1-4 (%.0f-%.0f s): %.0f bytes/s to the terminal, %.1f frames written/s, %.0f bytes/frame\n",
              kWindowStart, kWindowEnd, static_cast<double>(in_window.size()) / window,
              count(in_window, "\x1b[?2026h") / window,
              static_cast<double>(in_window.size()) / std::max(1, count(in_window, "\x1b[?2026h")));
  double window_cpu = 0;
  for (const auto& [tid, t] : at_end) {
    const auto before = at_start.find(tid);
    const double used = t.cpu_s - (before != at_start.end() ? before->second.cpu_s : 0.0);
    window_cpu += used;
    // The main thread runs the show and its waits; the one thread left
    // unnamed is the signal watcher.
    const std::string name = tid == child ? "show" : t.name == "nomwyck2" ? "signal watch" : t.name;
    std::printf("    thread %-12s %5.2f %% of one core\n", name.c_str(), 100.0 * used / window);
  }
  std::printf("    all threads      %5.2f %% of one core (goal: under %.0f %%: %s)\n", 100.0 * window_cpu / window,
              kGoalPercent, 100.0 * window_cpu / window < kGoalPercent ? "met" : "NOT met");
  const double run_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("  whole run: %.0f bytes/s, %.2f %% of one core\n", static_cast<double>(total_bytes) / end,
              100.0 * run_cpu / end);
  return code == 255 ? 0 : 1;
}
