// capture_bench.cpp - nomwyck2-record capturing the whole default show (its
// 3-second tail included) to the AVI archive and to the MP4 for sharing:
// wall time as a multiple of the show's real length, and the recorder's
// peak memory (MiB). Each is run on every core this process may use and,
// where there are more, pinned to two, the smallest machine it must serve.
// Then, as root, how long a capture with a 15-minute tail takes to fail on
// a 2 MB file system that is already full (a tmpfs mounted for it).
//
//   bench_capture [RECORDER] [--avi-runs N] [--mp4-runs N]
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nomwyck2.h"
#include "virtual/virtual_machine.h"

namespace {

struct Measured {
  bool ok = false;
  double seconds = 0;
  double peak_mb = 0;
};

// One run of the recorder writing `out`, on the CPUs in `cpus` (all when
// empty), with `more` arguments; `ok` when it exits with `want`.
Measured run_once(const std::string& recorder, const std::string& out, const std::vector<int>& cpus,
                  const std::vector<std::string>& more = {}, int want = 0) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    std::vector<const char*> argv{recorder.c_str(), "--force", out.c_str()};
    for (const std::string& arg : more) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execv(recorder.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == want;
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  return m;
}

std::vector<int> usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

double show_seconds() {
  virt::VirtualMachine machine({});
  machine.run(nomwyck2_program);
  machine.advance_to(machine.now() + 3 * core::kTicksPerSecond);
  return static_cast<double>(machine.frames_shown() * core::kFramePeriod) / core::kTicksPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
  std::string recorder = NOMWYCK2_RECORD;
  int avi_runs = 5, mp4_runs = 2;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--avi-runs" && k + 1 < argc) {
      avi_runs = std::max(1, std::atoi(argv[++k]));
    } else if (arg == "--mp4-runs" && k + 1 < argc) {
      mp4_runs = std::max(1, std::atoi(argv[++k]));
    } else {
      recorder = arg;
    }
  }
  const double show = show_seconds();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("nomwyck2-bench-capture-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  const std::vector<int> all = usable_cpus();
  std::vector<std::pair<std::string, std::vector<int>>> placements{{std::to_string(all.size()), {}}};
  if (all.size() > 2) placements.push_back({"2", {all[0], all[1]}});

  struct Format {
    const char* name;
    const char* file;
    int runs;
    double goal;
  };
  const Format formats[] = {{"AVI (ZMBV)", "show.avi", avi_runs, 50}, {"MP4 (H.264)", "show.mp4", mp4_runs, 3}};

  std::printf("the whole show, %.1f s with its tail; best and median of the runs\n", show);
  std::printf("%-12s %5s %5s %8s %8s %10s %9s  %s\n", "capture", "cores", "runs", "best s", "median s",
              "x realtime", "peak MiB", "goal");
  bool all_ok = true;
  for (const Format& format : formats) {
    for (const auto& [cores, cpus] : placements) {
      std::vector<Measured> runs;
      for (int k = 0; k < format.runs; ++k) runs.push_back(run_once(recorder, (folder / format.file).string(), cpus));
      const bool ok = std::all_of(runs.begin(), runs.end(), [](const Measured& m) { return m.ok; });
      all_ok = all_ok && ok;
      std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
      double peak = 0;
      for (const Measured& m : runs) peak = std::max(peak, m.peak_mb);
      const double median = runs[runs.size() / 2].seconds;
      std::printf("%-12s %5s %5d %8.2f %8.2f %10.1f %9.0f  %s>= %.0fx, < 200 MiB on 2 cores\n",
                  format.name, cores.c_str(), format.runs, runs.front().seconds, median, show / median, peak,
                  ok ? "" : "(FAILED) ", format.goal);
    }
  }

  // A full disk: the capture must notice the first write that fails.
  std::printf("\nonto a full 2 MB file system, with a 15-minute tail (goal: fails with exit code 3 in under 1 s)\n");
  const std::filesystem::path disk = folder / "full";
  std::filesystem::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    std::printf("  skipped: needs root, to mount a tmpfs\n");
  } else {
    {
      std::ofstream filler(disk / "filler", std::ios::binary);
      const std::string block(4096, '\0');
      while (filler.write(block.data(), block.size())) {
      }
    }
    for (const Format& format : formats) {
      const Measured m = run_once(recorder, (disk / format.file).string(), {}, {"--tail", "900"}, 3);
      all_ok = all_ok && m.ok;
      std::printf("%-12s %8.3f s%s\n", format.name, m.seconds, m.ok ? "" : " (FAILED: not exit code 3)");
    }
    umount2(disk.c_str(), MNT_DETACH);
  }
  std::filesystem::remove_all(folder);
  return all_ok ? 0 : 1;
}
