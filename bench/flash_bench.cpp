// flash_bench.cpp - the flash analysis and the reduced-flash filter on the
// whole default run (the show, then the 3-second tail): the CPU each costs
// beyond the run itself, the faithful and the reduced show's hazardous
// seconds by every rule, how like the show the reduced background looks
// (its hue, how often it is near grey, how often it changes), and how many
// of the public test patterns get the benchmark's verdict.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/analyser.h"
#include "flash/limiter.h"
#include "nomwyck2.h"
#include "pse_patterns.h"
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

int background_of(const vga::Screen& screen) {
  int background = 0;
  for (int i = 1; i < 256; ++i) {
    if (screen.counts[i] > screen.counts[background]) background = i;
  }
  return background;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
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
  // The reduced background against the faithful one.
  std::vector<double> hue_errors, brightness;
  int near_grey = 0, faithful_changes = 0, reduced_changes = 0;
  {
    flash::Limiter limiter;
    flash::Analyser analyser(core::kTicksPerSecond);
    vga::Rgb last_faithful{}, last_reduced{};
    bool first = true;
    for (const Frame& f : frames) {
      vga::Screen shown = f.screen;
      shown.palette = limiter.step(f.info.number, f.screen);
      analyser.add(f.info.start, shown);
      const int background = background_of(f.screen);
      const vga::Rgb faithful_colour = f.screen.palette[background], reduced_colour = shown.palette[background];
      if (!first) {
        faithful_changes += faithful_colour != last_faithful;
        reduced_changes += reduced_colour != last_reduced;
      }
      first = false;
      last_faithful = faithful_colour;
      last_reduced = reduced_colour;
      const flash::Hsv want = flash::hsv_of_level(faithful_colour), got = flash::hsv_of_level(reduced_colour);
      if (!want.hued) continue;
      const double faithful_luminance = flash::sample_of_level(faithful_colour).luminance;
      brightness.push_back(flash::sample_of_level(reduced_colour).luminance / faithful_luminance);
      if (!got.hued) {
        ++near_grey;
        hue_errors.push_back(180);
        continue;
      }
      const double d = want.hue > got.hue ? want.hue - got.hue : got.hue - want.hue;
      hue_errors.push_back(d > 180 ? 360 - d : d);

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
  std::printf("  reduced-flash goal: no hazardous second by any rule -> %s\n", reduced.strict == 0 ? "met" : "NOT MET");
  const double median = percentile(hue_errors, 0.5), p90 = percentile(hue_errors, 0.9);
  const double grey_share = hue_errors.empty() ? 0 : 100.0 * near_grey / static_cast<double>(hue_errors.size());
  std::printf("  reduced background, over the %zu frames whose faithful background has a hue"
              " (HSV of the 8-bit colour: saturation >= 0.2, brightest component >= 24):\n",
              hue_errors.size());
  std::printf("    hue error median %.1f, p90 %.1f degrees (goals: 5 and 20; near grey counts 180) -> %s\n", median, p90,
              median <= 5 && p90 <= 20 ? "met" : "NOT MET");
  std::printf("    near grey %d frames, %.2f %% (goal: under 2 %%) -> %s\n", near_grey, grey_share,
              grey_share < 2 ? "met" : "NOT MET");
  std::printf("    relative luminance, reduced / faithful: median %.2f, p10 %.2f, p90 %.2f\n",
              percentile(brightness, 0.5), percentile(brightness, 0.1), percentile(brightness, 0.9));
  std::printf("  background colour changes: faithful %d, reduced %d (goal: no more) -> %s\n", faithful_changes,
              reduced_changes, reduced_changes <= faithful_changes ? "met" : "NOT MET");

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
