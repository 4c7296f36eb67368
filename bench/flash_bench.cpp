// flash_bench.cpp - the flash analysis and the reduced-flash filter on the
// whole default run (the show, then the 3-second tail): the CPU each costs
// beyond the run itself, the faithful and the reduced show's hazardous
// seconds by every rule, the reduced show's figures against its goals
// (reduced_figures.h: every view of the picture, flicker, light, CIE LCh
// hue, the docs' sentence), and how many of the public test patterns get
// the benchmark's verdict.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/analyser.h"
#include "flash/limiter.h"
#include "nomwyck2.h"
#include "pse_patterns.h"
#include "reduced_figures.h"
#include "virtual/virtual_machine.h"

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
  const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
  std::printf("  %-9s %s\n", what, s.line().c_str());
  std::printf("  %-9s hazardous seconds: SC 2.3.1 %lld (general %lld, red %lld), WCAG 2.0 red %lld, extended %lld,"
              " any rule %lld\n",
              "", ll(s.hazardous), ll(s.general), ll(s.red), ll(s.red_saturation), ll(s.extended), ll(s.strict));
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
  // The reduced show against the faithful one, in every view.
  ReducedFigures figures;
  {
    flash::Limiter limiter;
    for (const Frame& f : frames) figures.frame(f.info.start, f.screen, limiter.step(f.info.number, f.screen));
  }
  const ReducedFigures::Result r = figures.result();
  reduced = r.presented[0];

  std::printf("  whole run, %zu frames (%zu again): the run alone %.2f ms of CPU\n", frames.size(), counted, run_alone);
  std::printf("  flash analysis of every frame: %.2f ms of CPU (goal: under 10 ms), at most %zu regions of pixels\n",
              analysis, most_regions);
  std::printf("  reduced-flash filter of every frame: %.2f ms of CPU (%.2f us a frame)\n", filter,
              filter * 1000 / static_cast<double>(frames.size()));
  print_summary("faithful:", faithful);
  print_summary("reduced:", reduced);
  const auto met = [](bool ok) { return ok ? "met" : "NOT MET"; };
  std::printf("  reduced-flash goals:\n");
  std::printf("    no hazardous second by any rule in any view: worst view %d -> %s\n", r.most_strict,
              met(r.most_strict == 0));
  std::printf("    no transition where the faithful frame has none: %d frames -> %s\n", r.added_frames,
              met(r.added_frames == 0));
  std::printf("    no swing within a third of a transition of 0.1, any view: %d -> %s\n", r.near_threshold,
              met(r.near_threshold == 0));
  std::printf("    red share at least 0.05 from 0.8, any view: %.3f -> %s\n", r.red_margin, met(r.red_margin >= 0.05));
  std::printf("    swings of 0.033 of the screen's light in one second, at most 6: %d -> %s\n", r.most_swings,
              met(r.most_swings <= 6));
  std::printf("    light over %d hazardous seconds, median >= 0.5 and worst >= 0.25: %.2f, %.2f -> %s\n",
              r.hazardous_seconds, r.light_median, r.light_worst, met(r.light_median >= 0.5 && r.light_worst >= 0.25));
  std::printf("    hue (CIE LCh) over %d coloured frames, median <= 5, p90 <= 20: %.1f, %.1f -> %s\n",
              r.coloured_frames, r.hue_median, r.hue_p90, met(r.hue_median <= 5 && r.hue_p90 <= 20));
  std::printf("    over 30 degrees <= 2 %%, near grey < 2 %%: %.2f %%, %.2f %% -> %s\n", r.hue_over_30, r.near_grey,
              met(r.hue_over_30 <= 2 && r.near_grey < 2));
  std::printf("    background changes, no more than faithful: %d against %d -> %s\n", r.presented_changes,
              r.faithful_changes, met(r.presented_changes <= r.faithful_changes));
  std::printf("    blue stays blue: %d of %d frames -> %s\n", r.blue_kept, r.blue_frames,
              met(r.blue_kept == r.blue_frames));
  std::printf("    captions as readable as faithful: %d frames short -> %s\n", r.unreadable, met(r.unreadable == 0));
  std::printf("  docs/flash-analysis.md: %s\n", ReducedFigures::sentence(r).c_str());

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
