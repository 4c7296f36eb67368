// flash_video_bench.cpp - nomwyck2-flash on the recorder's 1600x1200 MP4 of
// the whole show (4,718 frames), against decoding alone and against a peer
// analyser: the CPU seconds (user + system, every thread) of
// `ffmpeg -i show.mp4 -f null -` with one decoding thread and with FFmpeg's
// own choice, of the whole analysis, and of `IrisApp -j 1 -v show.mp4`,
// with the two ratios. The MP4 is made by the recorder first, in a scratch
// folder.
//
//   NOMWYCK2_IRIS=/path/to/IrisApp [NOMWYCK2_IRIS_CONFIG=folder] bench_flash_video RECORDER FLASH [--runs N]
//
// The peer runs in a scratch folder holding a copy of its configuration
// (NOMWYCK2_IRIS_CONFIG, by default the folder IrisApp is in); without
// NOMWYCK2_IRIS its ratio is skipped, with a line that says so.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Measured {
  bool ok = false;
  double cpu = 0, wall = 0, peak_mb = 0;
};

// One run of `argv`, its output thrown away; ok when it exits with `want`.
Measured run(const std::vector<std::string>& argv, int want, const std::string& folder = "") {
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::fflush(stdout);  // not copied into the child
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  Measured m;
  m.ok = WIFEXITED(status) && (want < 0 ? WEXITSTATUS(status) < 126 : WEXITSTATUS(status) == want);
  m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

// The run of least CPU of `runs`.
Measured best(const std::vector<std::string>& argv, int want, int runs, const std::string& folder = "") {
  Measured least;
  for (int k = 0; k < runs; ++k) {
    const Measured m = run(argv, want, folder);
    if (!m.ok) return m;
    if (!least.ok || m.cpu < least.cpu) least = m;
  }
  return least;
}

void print(const char* what, const Measured& m) {
  if (!m.ok) {
    std::printf("  %-44s failed\n", what);
    return;
  }
  std::printf("  %-44s %6.2f s CPU  %6.2f s wall  %5.0f MiB\n", what, m.cpu, m.wall, m.peak_mb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_flash_video RECORDER FLASH [--runs N]\n");
    return 2;
  }
  const std::string recorder = argv[1], flash = argv[2];
  const int runs = argc >= 5 && std::strcmp(argv[3], "--runs") == 0 ? std::max(1, std::atoi(argv[4])) : 2;
  char folder[] = "/tmp/nomwyck2-flash-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string mp4 = std::string(folder) + "/show.mp4";
  const Measured made = run({recorder, mp4}, 0);
  if (!made.ok) {
    std::printf("  the recorder could not make %s\n", mp4.c_str());
    std::filesystem::remove_all(folder);
    return 1;
  }
  const Measured decoding = best({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", mp4, "-f", "null", "-"}, 0, runs);
  print("decoding alone, one thread (ffmpeg -threads 1)", decoding);
  print("decoding alone, FFmpeg's threads", best({"ffmpeg", "-nostdin", "-v", "error", "-i", mp4, "-f", "null", "-"}, 0, runs));
  // The show is hazardous: exit code 1.
  const Measured ours = best({flash, mp4}, 1, runs);
  print("nomwyck2-flash show.mp4 (the whole analysis)", ours);
  if (decoding.ok && ours.ok && decoding.cpu > 0) {
    std::printf("  %-44s %6.2f (goal: at most 2)\n", "CPU against decoding alone, one thread", ours.cpu / decoding.cpu);
  }
  const char* iris = std::getenv("NOMWYCK2_IRIS");
  if (iris == nullptr || *iris == '\0') {
    std::printf("  the peer's ratio is skipped: set NOMWYCK2_IRIS to its IrisApp\n");
  } else {
    namespace fs = std::filesystem;
    const char* config = std::getenv("NOMWYCK2_IRIS_CONFIG");
    const fs::path from = config != nullptr && *config != '\0' ? fs::path(config) : fs::path(iris).parent_path();
    const fs::path scratch = fs::path(folder) / "iris";
    std::error_code error;
    fs::create_directories(scratch, error);
    for (const auto& entry : fs::directory_iterator(from, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") {
        fs::copy_file(entry.path(), scratch / entry.path().filename(), fs::copy_options::overwrite_existing, error);
      }
    }
    const Measured peer = best({iris, "-j", "1", "-v", mp4}, -1, 1, scratch.string());
    print("IrisApp -j 1 -v show.mp4 (the peer)", peer);
    if (peer.ok && ours.ok && peer.cpu > 0) {
      std::printf("  %-44s %6.2f (goal: at most 0.1)\n", "CPU against the peer's", ours.cpu / peer.cpu);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
