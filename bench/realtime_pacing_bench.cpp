// realtime_pacing_bench.cpp - how closely the real-time host keeps the
// frame clock, and what it costs: flash phases 1 to 4 (1,835 frames,
// 26.2 s) on the real clock, with the lateness of every retrace return
// against its boundary and of every Delay against its deadline, and the CPU
// time of each thread per second of show.
//
//   bench_realtime_pacing                      # no window: the waits and the frame ticker
//   bench_realtime_pacing --window [--server-pid PID]
//                                              # in a window, with the presenter's cost
//                                              # (and the X server's, given its pid)
//   bench_realtime_pacing --phases 1           # a shorter run: flash phase 1 only
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fun.h"
#include "realtime_machine.h"
#include "show.h"
#if NOMWYCK2_BENCH_WINDOW
#include "window_host.h"
#endif

namespace {

using vga::Nanoseconds;

int g_phases = 4;

// The flash phases as the show runs them after its first scene cut.
void flash_phases() {
  mode(19);
  t = 0;
  flash_phase_1();
  if (g_phases >= 2) flash_phase_2();
  if (g_phases >= 3) flash_phase_3();
  if (g_phases >= 4) flash_phase_4();
}

Nanoseconds thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void print_lateness(const char* what, std::vector<Nanoseconds> late) {
  if (late.empty()) {
    std::printf("  %-16s none\n", what);
    return;
  }
  std::sort(late.begin(), late.end());
  const auto at = [&late](double q) { return late[static_cast<std::size_t>(q * static_cast<double>(late.size() - 1))]; };
  std::printf("  %-16s %5zu waits   late p50 %6.1f us   p99 %6.1f us   max %7.1f us\n", what, late.size(),
              static_cast<double>(at(0.5)) / 1e3, static_cast<double>(at(0.99)) / 1e3,
              static_cast<double>(late.back()) / 1e3);
}

void print_cpu(const char* what, Nanoseconds cpu, Nanoseconds wall) {
  std::printf("  %-34s %6.2f %% of a core (%5.1f ms of CPU per s)\n", what,
              100.0 * static_cast<double>(cpu) / static_cast<double>(wall),
              1e3 * static_cast<double>(cpu) / static_cast<double>(wall));
}

// The real-time machine with its frame ticker running, as a host has it,
// the ticker's own time measured.
class TimedMachine final : public vga::RealtimeMachine {
 public:
  ~TimedMachine() override { stop_frames(); }
  Nanoseconds ticker_cpu() const { return last_.load() - first_.load(); }

 protected:
  void on_frame(std::int64_t, const vga::Screen&) override {
    const Nanoseconds now = thread_cpu();
    if (first_.load() == 0) first_.store(now);
    last_.store(now);
  }

 private:
  std::atomic<Nanoseconds> first_{0};
  std::atomic<Nanoseconds> last_{0};
};

int run_without_window() {
  vga::WaitLog log;
  TimedMachine machine;
  machine.record_waits(&log);
  machine.start_frames();
  Nanoseconds show_cpu = 0;
  const Nanoseconds start = vga::now_ns();
  std::thread show([&] {
    const Nanoseconds cpu = thread_cpu();
    machine.run(flash_phases);
    show_cpu = thread_cpu() - cpu;
  });
  show.join();
  const Nanoseconds wall = vga::now_ns() - start;
  machine.stop_frames();
  std::printf("  %.1f s of show, no window\n", static_cast<double>(wall) / 1e9);
  print_lateness("retrace returns", log.retrace_lateness);
  print_lateness("Delay returns", log.delay_lateness);
  print_cpu("show thread", show_cpu, wall);
  print_cpu("frame ticker", machine.ticker_cpu(), wall);
  return 0;
}

#if NOMWYCK2_BENCH_WINDOW
// utime + stime of another process, from /proc, in nanoseconds.
std::optional<Nanoseconds> process_cpu_of(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t after_name = text.rfind(')');
  if (after_name == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14) utime = std::atoll(field.c_str());
    if (k == 15) stime = std::atoll(field.c_str());
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return (utime + stime) * (1'000'000'000 / ticks);
}

int run_in_window(long server_pid) {
  vga::WaitLog log;
  std::string why;
  const std::optional<Nanoseconds> server_before = server_pid > 0 ? process_cpu_of(server_pid) : std::nullopt;
  const auto report = window::play_show_in_window({.program = flash_phases, .wait_log = &log}, why);
  if (!report) {
    std::fprintf(stderr, "bench_realtime_pacing: no window: %s\n", why.c_str());
    return 1;
  }
  const std::optional<Nanoseconds> server_after = server_pid > 0 ? process_cpu_of(server_pid) : std::nullopt;
  std::printf("  %.1f s of show in a window, presented by %s: %lld of %lld frames drawn\n",
              static_cast<double>(report->wall) / 1e9, report->presenter.c_str(),
              static_cast<long long>(report->presented), static_cast<long long>(report->frames));
  print_lateness("retrace returns", log.retrace_lateness);
  print_lateness("Delay returns", log.delay_lateness);
  print_cpu("show thread", report->show_cpu, report->wall);
  print_cpu("presenter, all other threads", report->process_cpu - report->show_cpu, report->wall);
  print_cpu("  of it the SDL thread", report->main_cpu, report->wall);
  print_cpu("  of it the frame ticker", report->ticker_cpu, report->wall);
  if (server_before && server_after) print_cpu("X server (another process)", *server_after - *server_before, report->wall);
  return 0;
}
#else
int run_in_window(long) {
  std::fprintf(stderr, "bench_realtime_pacing: this build has no window host\n");
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bool in_window = false;
  long server_pid = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--window") {
      in_window = true;
    } else if (arg == "--server-pid" && k + 1 < argc) {
      server_pid = std::atol(argv[++k]);
    } else if (arg == "--phases" && k + 1 < argc) {
      g_phases = std::clamp(std::atoi(argv[++k]), 1, 4);
    } else {
      std::fprintf(stderr, "usage: bench_realtime_pacing [--window [--server-pid PID]] [--phases 1-4]\n");
      return 2;
    }
  }
  return in_window ? run_in_window(server_pid) : run_without_window();
}
