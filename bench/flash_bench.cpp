// flash_bench.cpp - the flash analysis and the reduced-flash filter on the
// whole default run (the show, then the 3-second tail): the CPU each costs
// beyond the run itself, the faithful and the reduced show's hazardous
// seconds, and how many of the public test patterns get the benchmark's
// verdict.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analyser.h"
#include "limiter.h"
#include "nomwyck2.h"
#include "pse_patterns.h"
#include "virtual_machine.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Frame {
  virt::FrameInfo info;
  vga::Screen screen;
};

class Keep : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    Frame& f = frames.emplace_back();
    f.info = info;
    f.screen = screen;
  }
  std::vector<Frame> frames;
};

class Count : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo&, const vga::Screen&) override { ++frames; }
  std::size_t frames = 0;
};

template <class Sink>
void run_show(Sink& sink) {
  virt::VirtualMachine machine({.standard_output = [](std::string_view) {}}, &sink);
  machine.run(nomwyck2_program);
  machine.advance_to(machine.now() + 3 * core::kTicksPerSecond);
}

// Best of `rounds` CPU times of `work`, in ms.
template <class Work>
double best_of(int rounds, Work&& work) {
  double best = 1e30;
  for (int k = 0; k < rounds; ++k) {
    const double start = cpu_ms();
    work();
    best = std::min(best, cpu_ms() - start);
  }
  return best;
}

void print_summary(const char* what, const flash::Summary& s) {
  std::printf("  %-9s %s\n", what, s.line().c_str());
  std::printf("  %-9s hazardous seconds: %lld (general %lld, red %lld)\n", "", static_cast<long long>(s.hazardous),
              static_cast<long long>(s.general), static_cast<long long>(s.red));
}

}  // namespace

int main() {
  Keep kept;
  run_show(kept);
  const std::vector<Frame>& frames = kept.frames;

  std::size_t counted = 0;
  const double run_alone = best_of(10, [&] {
    Count count;
    run_show(count);
    counted = count.frames;
  });
  flash::Summary faithful, reduced;
  std::size_t most_regions = 0;
  const double analysis = best_of(20, [&] {
    flash::Analyser analyser(core::kTicksPerSecond);
    for (const Frame& f : frames) {
      analyser.add(f.info.start, f.screen);
      most_regions = std::max(most_regions, analyser.regions());
    }
    faithful = analyser.summary();
  });
  const double filter = best_of(20, [&] {
    flash::Limiter limiter;
    vga::Rgb sink{};
    for (const Frame& f : frames) sink = limiter.step(f.info.number, f.screen)[0];
    if (sink.r == 255) std::puts("");
  });
  {
    flash::Limiter limiter;
    flash::Analyser analyser(core::kTicksPerSecond);
    for (const Frame& f : frames) {
      vga::Screen shown = f.screen;
      shown.palette = limiter.step(f.info.number, f.screen);
      analyser.add(f.info.start, shown);
    }
    reduced = analyser.summary();
  }

  std::printf("  whole run, %zu frames (%zu again): the run alone %.2f ms of CPU\n", frames.size(), counted, run_alone);
  std::printf("  flash analysis of every frame: %.2f ms of CPU (goal: under 10 ms), at most %zu regions of pixels\n",
              analysis, most_regions);
  std::printf("  reduced-flash filter of every frame: %.2f ms of CPU (%.2f us a frame)\n", filter,
              filter * 1000 / static_cast<double>(frames.size()));
  print_summary("faithful:", faithful);
  print_summary("reduced:", reduced);
  std::printf("  reduced-flash goal: 0 and 0 -> %s\n", reduced.general == 0 && reduced.red == 0 ? "met" : "NOT MET");

  int agreeing = 0, patterns = 0;
  std::string differing;
  for (const PsePattern& pattern : pse_patterns(NOMWYCK2_TEST_DATA)) {
    ++patterns;
    if (analyse_pattern(pattern.path).hazard() == pattern.benchmark_hazard) {
      ++agreeing;
    } else {
      differing += " " + pattern.name;
    }
  }
  std::printf("  test patterns: %d of %d get the benchmark's verdict"
              " (docs/flash-analysis.md: the differences and why)\n",
              agreeing, patterns);
  std::printf("  differing:%s\n", differing.c_str());
  return 0;
}
