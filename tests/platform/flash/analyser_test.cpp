// analyser_test.cpp - the flash analysis: the public photosensitivity test
// patterns (30 fps) with their expected verdicts, and the exact one-second
// window, turning points and area threshold at the adapter's frame rate; the
// synthetic sequences on each side of every threshold; the screen analysed
// by regions against every pixel on its own.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "core/frame_clock.h"
#include "flash/analyser.h"
#include "flash/grid.h"
#include "flash_sequences.h"
#include "pse_patterns.h"
#include "vga/adapter.h"

namespace {

// Where this analysis and the benchmark disagree, and why (docs/flash-analysis.md,
// "Against the public test patterns"): the name's first letter is the benchmark's
// verdict, the value whether we find a hazard.
const std::map<std::string, bool>& differences() {
  static const std::map<std::string, bool> known = [] {
    std::map<std::string, bool> d;
    for (int k = 1; k <= 9; ++k) {
      const std::string n = std::to_string(k);
      d["luminance/cr00" + n + "_srgba.csv"] = true;  // the same frames as fr00n, which fail
      d["luminance/l03" + n + "_srgba.csv"] = true;   // several small steps make one change
      d["luminance/y03" + n + "_srgba.csv"] = true;   // likewise
    }
    d["red/dr011_multi.csv"] = true;  // seven red transitions in frames 2 to 31: the count and span f011 fails at
    d["red/s013_multi.csv"] = true;   // likewise, in frames 3 to 32
    d["red/s014_multi.csv"] = true;   // the unsaturated red turns saturated before it changes back
    return d;
  }();
  return known;
}

TEST(FlashAnalysis, BenchmarkPatternsGetTheirVerdictOrADocumentedDifference) {
  int patterns = 0, agreeing = 0;
  for (const PsePattern& pattern : pse_patterns(NOMWYCK2_TEST_DATA)) {
    const PatternVerdict ours = analyse_pattern(pattern.path);
    ++patterns;
    EXPECT_GT(ours.frames, 30) << pattern.name;
    // Luminance patterns have no saturated red, red ones no luminance flash.
    EXPECT_FALSE(pattern.name.starts_with("luminance/") ? ours.red : ours.general) << pattern.name;
    const auto difference = differences().find(pattern.name);
    if (difference == differences().end()) {
      EXPECT_EQ(ours.hazard(), pattern.benchmark_hazard) << pattern.name;
      agreeing += ours.hazard() == pattern.benchmark_hazard;
    } else {
      EXPECT_EQ(ours.hazard(), difference->second) << pattern.name << " (a documented difference)";
      EXPECT_NE(ours.hazard(), pattern.benchmark_hazard) << pattern.name << " now agrees: drop it from the differences";
    }
  }
  EXPECT_EQ(patterns, 406);
  EXPECT_EQ(agreeing, 406 - static_cast<int>(differences().size()));
}

// A whole-screen signal at the adapter's frame rate, black except where
// `white` says, through the analyser; returns the most transitions any frame
// saw in its second, and whether any frame was hazardous.
struct Signal {
  int most = 0;
  bool hazard = false;
  bool red = false;
};
Signal run_frames(const std::vector<flash::Sample>& frames, double share = 1.0) {
  flash::Analyser analyser(core::kTicksPerSecond);
  Signal run;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const flash::Area areas[] = {{0, share, frames[k]}, {1, 1.0 - share, flash::sample_of_level({0, 0, 0})}};
    const flash::Verdict v = analyser.add(core::frame_start(static_cast<std::int64_t>(k)), areas);
    run.most = std::max(run.most, std::max(v.general_transitions, v.red_transitions));
    run.hazard |= v.hazard();
    run.red |= v.red_hazard;
  }
  return run;
}

std::vector<flash::Sample> toggling(int frames, const std::vector<int>& changes, vga::Rgb a, vga::Rgb b) {
  std::vector<flash::Sample> out;
  bool on = false;
  std::size_t next = 0;
  for (int k = 0; k < frames; ++k) {
    if (next < changes.size() && changes[next] == k) {
      on = !on;
      ++next;
    }
    out.push_back(flash::sample_of_level(on ? b : a));
  }
  return out;
}

TEST(FlashAnalysis, TheSecondIsExactAtTheAdaptersRate) {
  // 70 frames are 998.8 ms, 71 are 1,013 ms: seven transitions whose first
  // and last are 70 frames apart fall in one second, 71 apart do not.
  const vga::Rgb black{0, 0, 0}, white{63, 63, 63};
  const Signal in_one = run_frames(toggling(200, {10, 20, 30, 40, 50, 60, 80}, black, white));
  EXPECT_EQ(in_one.most, 7);
  EXPECT_TRUE(in_one.hazard);
  const Signal apart = run_frames(toggling(200, {10, 20, 30, 40, 50, 60, 81}, black, white));
  EXPECT_EQ(apart.most, 6);
  EXPECT_FALSE(apart.hazard);
}

TEST(FlashAnalysis, ChangesAreMeasuredFromTheLastTurningPoint) {
  // Each step is 0.06 of luminance; two of them make one transition.
  std::vector<flash::Sample> steps;
  const double levels[] = {0.0, 0.06, 0.12};
  for (int k = 0; k < 40; ++k) {
    const int phase = k % 4;  // 0, 1, 2, 1, 0, ...
    const double l = levels[phase == 3 ? 1 : phase];
    steps.push_back(flash::sample_of_linear(l, l, l));
  }
  EXPECT_GE(run_frames(steps).most, 7);
  // Small wiggles on the way do not make transitions of their own.
  std::vector<flash::Sample> wiggle;
  for (int k = 0; k < 60; ++k) {
    const double l = (k / 10) % 2 ? 0.5 : 0.1;
    const double jitter = k % 2 ? 0.05 : 0.0;
    wiggle.push_back(flash::sample_of_linear(l + jitter, l + jitter, l + jitter));
  }
  EXPECT_EQ(run_frames(wiggle).most, 5);
}

TEST(FlashAnalysis, BrightFlickerAndSmallAreasAreNoHazard) {
  const vga::Rgb black{0, 0, 0}, white{63, 63, 63}, light{58, 58, 58};  // light: 0.85
  std::vector<int> every_fifth;
  for (int k = 5; k < 200; k += 5) every_fifth.push_back(k);
  EXPECT_EQ(run_frames(toggling(200, every_fifth, light, white)).most, 0);  // the darker state is over 0.8
  EXPECT_TRUE(run_frames(toggling(200, every_fifth, black, white)).hazard);
  // The flashing area must exceed 25 % of a 10 degree field (2.78 % of the screen).
  EXPECT_TRUE(run_frames(toggling(200, every_fifth, black, white), flash::kAreaThreshold + 0.001).hazard);
  EXPECT_FALSE(run_frames(toggling(200, every_fifth, black, white), flash::kAreaThreshold).hazard);
}

TEST(FlashAnalysis, RedTransitionsNeedASaturatedRed) {
  std::vector<int> every_fifth;
  for (int k = 5; k < 200; k += 5) every_fifth.push_back(k);
  // Red and cyan of nearly the same luminance: no general flash, but red ones.
  const vga::Rgb red{40, 0, 0}, cyan{0, 20, 20}, orange{40, 30, 0};
  const Signal red_cyan = run_frames(toggling(200, every_fifth, red, cyan));
  EXPECT_TRUE(red_cyan.red);
  EXPECT_LT(std::abs(flash::sample_of_level(red).luminance - flash::sample_of_level(cyan).luminance), 0.1);
  EXPECT_FALSE(run_frames(toggling(200, every_fifth, orange, cyan)).red);  // not a saturated red
}

TEST(FlashAnalysis, SummaryCountsWholeSecondsWithAHazard) {
  flash::Analyser analyser(10);
  const flash::Sample black = flash::sample_of_level({0, 0, 0}), white = flash::sample_of_level({63, 63, 63});
  for (int k = 0; k < 40; ++k) {  // 4 s at 10 a second; flashing in the first 2.5 s
    const flash::Area area{0, 1.0, k < 25 && k % 2 ? white : black};
    analyser.add(k, {&area, 1});
  }
  const flash::Summary& s = analyser.summary();
  EXPECT_EQ(s.frames, 40);
  EXPECT_EQ(s.seconds, 4);
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.last, 2);
  EXPECT_EQ(s.hazardous, 3);
  EXPECT_EQ(s.general, 3);
  EXPECT_EQ(s.red, 0);
  EXPECT_EQ(s.line(),
            "flash analysis: WCAG 2.2 FAIL, 3 hazardous seconds of 4 (general 3, red 0): 0-3 s; "
            "WCAG 2.1 and 2.0 FAIL, 3 hazardous seconds of 4 (general 3, red 0): 0-3 s; "
            "ITU-R BT.1702 FAIL, 3 hazardous seconds of 4 (general 3, red 0, WCAG 2.0 red 0, extended 0): 0-3 s");
  const flash::Standard wcag22[] = {flash::Standard::wcag22};
  EXPECT_EQ(s.line(wcag22), "flash analysis: WCAG 2.2 FAIL, 3 hazardous seconds of 4 (general 3, red 0): 0-3 s");
}

// Each synthetic sequence as pictures through the grid: its verdict by
// SC 2.3.1 and by every rule.
TEST(FlashAnalysis, SequencesGetTheirVerdicts) {
  for (const FlashSequence& sequence : flash_sequences()) {
    flash::Analyser analyser(sequence.rate_num);
    flash::Grid grid;
    std::vector<std::uint8_t> rgb;
    bool hazard = false, strict = false;
    for (int k = 0; k < sequence.frames; ++k) {
      sequence.draw(k, rgb);
      const flash::Verdict v = analyser.add(k * sequence.rate_den, grid.cells({sequence.width, sequence.height,
                                                                             sequence.width * 3, rgb.data()}));
      hazard |= v.hazard();
      strict |= v.strict_hazard();
    }
    EXPECT_EQ(hazard, sequence.hazard) << sequence.name << ": " << analyser.summary().line();
    EXPECT_EQ(strict, sequence.strict) << sequence.name << ": " << analyser.summary().line();
  }
}

namespace {

// A picture the way the video decoder hands it out: one of a single colour
// as its first row (stride 0), one that repeats the last marked unchanged,
// and the rows at the top and bottom that repeat the last's marked so.
flash::RgbPicture as_decoded(int width, int height, const std::vector<std::uint8_t>& rgb,
                             const std::vector<std::uint8_t>& last, bool last_one_colour) {
  bool one_colour = true;
  for (std::size_t k = 3; k < rgb.size() && one_colour; k += 3) one_colour = std::equal(rgb.begin(), rgb.begin() + 3, rgb.begin() + k);
  flash::RgbPicture picture{width, height, one_colour ? 0 : width * 3, rgb.data(), rgb == last};
  if (one_colour || last_one_colour || last.size() != rgb.size()) return picture;
  const auto same_row = [&](int y) {
    const auto at = static_cast<std::ptrdiff_t>(y) * width * 3;
    return std::equal(rgb.begin() + at, rgb.begin() + at + width * 3, last.begin() + at);
  };
  while (picture.same_top < height && same_row(picture.same_top)) ++picture.same_top;
  while (picture.same_bottom < height - picture.same_top && same_row(height - 1 - picture.same_bottom)) ++picture.same_bottom;
  return picture;
}

void expect_same(const flash::Verdict& a, const flash::Verdict& b, const std::string& where) {
  EXPECT_NEAR(a.luminance, b.luminance, 1e-9) << where;
  EXPECT_EQ(a.general_transitions, b.general_transitions) << where;
  EXPECT_EQ(a.red_transitions, b.red_transitions) << where;
  EXPECT_EQ(a.red_saturation_transitions, b.red_saturation_transitions) << where;
  EXPECT_EQ(a.strict_hazard(), b.strict_hazard()) << where;
  EXPECT_EQ(a.hazard(), b.hazard()) << where;
  EXPECT_NEAR(a.flash_area, b.flash_area, 1e-9) << where;
  EXPECT_NEAR(a.flashing_luminance, b.flashing_luminance, 1e-9) << where;
}

}  // namespace

// Pictures of one colour given as one row, and repeats marked as such, take
// shortcuts through the grid and the analysis: every frame's verdict must
// be the one of the whole pictures. The synthetic sequences, and screens
// that go between one colour, a box over a background, and repeats.
TEST(FlashAnalysis, ShortcutsForOneColourAndRepeatsChangeNoVerdict) {
  struct Run {
    std::string name;
    int width, height, frames;
    std::function<void(int, std::vector<std::uint8_t>&)> draw;
  };
  std::vector<Run> runs;
  const auto sequences = flash_sequences();
  for (const FlashSequence& sequence : sequences) {
    runs.push_back({sequence.name, sequence.width, sequence.height, std::min(sequence.frames, 120),
                    [&sequence](int k, std::vector<std::uint8_t>& rgb) { sequence.draw(k, rgb); }});
  }
  // The public patterns: whole-screen colours, 30 a second.
  for (const PsePattern& pattern : pse_patterns(NOMWYCK2_TEST_DATA)) {
    auto colours = std::make_shared<std::vector<std::uint8_t>>();
    std::ifstream in(pattern.path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      int number = 0, r = 0, g = 0, b = 0, a = 0;
      if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%d", &number, &r, &g, &b, &a) != 5) continue;
      colours->insert(colours->end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    }
    runs.push_back({pattern.name, 8, 6, static_cast<int>(colours->size() / 3), [colours](int k, std::vector<std::uint8_t>& rgb) {
                      rgb.resize(8 * 6 * 3);
                      for (std::size_t p = 0; p < rgb.size(); ++p) rgb[p] = (*colours)[static_cast<std::size_t>(k) * 3 + p % 3];
                    }});
  }
  // 1202 x 7: cells of two widths and a width that is no multiple of them.
  runs.push_back({"one colour, boxes and repeats", 1202, 7, 300, [](int k, std::vector<std::uint8_t>& rgb) {
                    std::uint32_t seed = static_cast<std::uint32_t>(k / 2) * 2654435761u + 12345u;
                    const auto next = [&seed](std::uint32_t below) {
                      seed = seed * 1664525u + 1013904223u;
                      return (seed >> 8) % below;
                    };
                    rgb.assign(1202u * 7u * 3u, 0);
                    const std::uint8_t levels[] = {0, 40, 70, 200, 255};
                    const std::uint8_t r = levels[next(5)], g = levels[next(5)], b = levels[next(5)];
                    for (std::size_t p = 0; p < rgb.size(); p += 3) {
                      rgb[p] = r;
                      rgb[p + 1] = g;
                      rgb[p + 2] = b;
                    }
                    if (next(2) == 0) {  // a box in another colour
                      const int x0 = static_cast<int>(next(1202)), w = static_cast<int>(next(600)) + 1;
                      const int y0 = static_cast<int>(next(7)), h = static_cast<int>(next(7)) + 1;
                      for (int y = y0; y < std::min(7, y0 + h); ++y) {
                        for (int x = x0; x < std::min(1202, x0 + w); ++x) {
                          rgb[static_cast<std::size_t>(y * 1202 + x) * 3] = static_cast<std::uint8_t>(255 - r);
                        }
                      }
                    }
                  }});
  for (const Run& run : runs) {
    flash::Analyser whole(30), shortcut(30);
    flash::Grid whole_grid, shortcut_grid;
    std::vector<std::uint8_t> rgb, last;
    bool last_one_colour = false;
    for (int k = 0; k < run.frames; ++k) {
      run.draw(k, rgb);
      const flash::Verdict a = whole.add(k, whole_grid.cells({run.width, run.height, run.width * 3, rgb.data()}));
      const flash::RgbPicture picture = as_decoded(run.width, run.height, rgb, last, last_one_colour);
      const flash::Verdict b = shortcut.add(k, shortcut_grid.cells(picture));
      expect_same(a, b, run.name + ", frame " + std::to_string(k));
      if (::testing::Test::HasFailure()) return;
      last = rgb;
      last_one_colour = picture.stride == 0;
    }
  }
}

// Each cell is the rounded mean of its pixels' linear light, exactly: cells
// of 2 and 3 pixels a side (1202 x 905), pixels at random, against sums
// taken here one by one.
TEST(FlashAnalysis, GridCellsAreTheRoundedMeansOfTheirPixels) {
  constexpr int kWidth = 1202, kHeight = 905;
  std::uint32_t seed = 77;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (auto& byte : rgb) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  flash::Grid grid;
  const flash::Cells& cells = grid.cells({kWidth, kHeight, kWidth * 3, rgb.data()});
  const auto linear = [](std::uint8_t v) { return std::lround(flash::linear_of_srgb8(v) * 65535.0); };
  ASSERT_EQ(grid.columns(), 600);
  for (int r = 0; r < grid.rows(); ++r) {
    const int top = r * kHeight / grid.rows(), bottom = (r + 1) * kHeight / grid.rows();
    for (int c = 0; c < grid.columns(); ++c) {
      const int left = c * kWidth / 600, right = (c + 1) * kWidth / 600;
      std::int64_t sum[3] = {};
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          for (int k = 0; k < 3; ++k) sum[k] += linear(rgb[static_cast<std::size_t>((y * kWidth + x) * 3 + k)]);
        }
      }
      const std::int64_t n = static_cast<std::int64_t>(right - left) * (bottom - top);
      const std::uint64_t want = flash::cell_colour(static_cast<std::uint32_t>((sum[0] + n / 2) / n),
                                                    static_cast<std::uint32_t>((sum[1] + n / 2) / n),
                                                    static_cast<std::uint32_t>((sum[2] + n / 2) / n));
      ASSERT_EQ(cells.colours[static_cast<std::size_t>(r * 600 + c)], want) << "cell " << c << ", " << r;
    }
  }
}

// The adapter's screen is analysed by regions of pixels with one history;
// following every pixel on its own must give the same verdicts. Palette
// changes, index swaps, rectangles drawn and whole clears, at random.
TEST(FlashAnalysis, ScreenRegionsCountWhatEveryPixelCounts) {
  std::uint32_t seed = 2024;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  vga::Screen screen;
  for (int i = 0; i < 8; ++i) screen.palette[i] = {static_cast<std::uint8_t>(next(64)), 0, static_cast<std::uint8_t>(next(64))};
  flash::Analyser by_region(core::kTicksPerSecond), by_pixel(core::kTicksPerSecond);
  // Every pixel its own area; a 40 x 25 block is one pixel of the reference.
  constexpr int kBlock = 8;
  std::vector<flash::Area> pixels(static_cast<std::size_t>(vga::kWidth / kBlock * (vga::kHeight / kBlock)));
  for (std::int64_t frame = 0; frame < 400; ++frame) {
    switch (next(6)) {
      case 0: {  // a rectangle of blocks in another index
        const int x0 = static_cast<int>(next(40)), y0 = static_cast<int>(next(25));
        const int w = static_cast<int>(next(20)) + 1, h = static_cast<int>(next(12)) + 1;
        const auto index = static_cast<std::uint8_t>(next(8));
        for (int y = y0 * kBlock; y < std::min(vga::kHeight, (y0 + h) * kBlock); ++y) {
          for (int x = x0 * kBlock; x < std::min(vga::kWidth, (x0 + w) * kBlock); ++x) screen.pixels[y * vga::kWidth + x] = index;
        }
        ++screen.pixel_version;
        break;
      }
      case 1:  // two indices swap their pixels
        for (auto& p : screen.pixels) p = p == 0 ? 1 : p == 1 ? 0 : p;
        ++screen.pixel_version;
        break;
      case 2:
        if (next(8) == 0) {
          screen.pixels.fill(0);
          ++screen.pixel_version;
        }
        break;
      default:  // a palette entry flashes
        screen.palette[next(8)] = {static_cast<std::uint8_t>(next(64)), static_cast<std::uint8_t>(next(64)),
                                   static_cast<std::uint8_t>(next(64))};
    }
    std::size_t n = 0;
    for (int by = 0; by < vga::kHeight / kBlock; ++by) {
      for (int bx = 0; bx < vga::kWidth / kBlock; ++bx, ++n) {
        const int index = screen.pixels[by * kBlock * vga::kWidth + bx * kBlock];
        pixels[n] = {static_cast<int>(n), 1.0 / static_cast<double>(pixels.size()), flash::sample_of_level(screen.palette[index])};
      }
    }
    const flash::Verdict a = by_region.add(core::frame_start(frame), screen);
    const flash::Verdict b = by_pixel.add(core::frame_start(frame), pixels);
    ASSERT_EQ(a.general_transitions, b.general_transitions) << "frame " << frame;
    ASSERT_EQ(a.red_transitions, b.red_transitions) << "frame " << frame;
    ASSERT_EQ(a.red_saturation_transitions, b.red_saturation_transitions) << "frame " << frame;
    ASSERT_EQ(a.extended, b.extended) << "frame " << frame;
    ASSERT_NEAR(a.luminance, b.luminance, 1e-9) << "frame " << frame;
  }
  EXPECT_GT(by_region.summary().hazardous, 0);
  EXPECT_LT(by_region.regions(), pixels.size() / 4);
}

// A picture can flash with the palette kept: black and white indices swap.
TEST(FlashAnalysis, PixelsSwappingAtAConstantPaletteFlash) {
  vga::Screen screen;
  screen.palette[15] = {63, 63, 63};
  flash::Analyser analyser(core::kTicksPerSecond);
  bool hazard = false;
  for (std::int64_t frame = 0; frame < 140; ++frame) {
    if (frame % 4 == 0) {
      screen.pixels.fill(frame % 8 == 0 ? 0 : 15);
      ++screen.pixel_version;
    }
    hazard |= analyser.add(core::frame_start(frame), screen).general_hazard;
  }
  EXPECT_TRUE(hazard) << analyser.summary().line();
}

// A program may draw anything: every pixel a history of its own, the whole
// screen redrawn every frame, is followed as quickly as every pixel alone.
TEST(FlashAnalysis, AScreenOfNoiseIsFollowedPixelByPixel) {
  vga::Screen screen;
  for (int i = 0; i < 256; ++i) screen.palette[i] = {static_cast<std::uint8_t>(i / 4), 0, 0};
  flash::Analyser analyser(core::kTicksPerSecond);
  std::uint32_t seed = 7;
  for (std::int64_t frame = 0; frame < 6; ++frame) {
    for (auto& p : screen.pixels) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<std::uint8_t>(seed >> 24);
    }
    ++screen.pixel_version;
    analyser.add(core::frame_start(frame), screen);
  }
  EXPECT_GT(analyser.regions(), 10000u);
  EXPECT_LE(analyser.regions(), static_cast<std::size_t>(vga::kFrameBytes));
}

}  // namespace

namespace {

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// Thousands of areas flashing at every frame of a million a second: each
// keeps only its latest transitions, so memory does not grow with the rate
// (every transition of a second kept would take 50 MB here).
TEST(FlashAnalysis, MemoryStaysBoundedAtAMillionFramesASecond) {
  constexpr int kAreas = 3072, kFrames = 2000;
  flash::Analyser analyser(1'000'000);
  std::vector<flash::Area> areas(kAreas);
  const flash::Sample black = flash::sample_of_srgb8(0, 0, 0), white = flash::sample_of_srgb8(255, 255, 255);
  const long before = peak_kilobytes();
  bool hazard = false;
  for (int k = 0; k < kFrames; ++k) {
    for (int a = 0; a < kAreas; ++a) areas[static_cast<std::size_t>(a)] = {a, 1.0 / kAreas, k % 2 ? white : black};
    const flash::Verdict v = analyser.add(k, areas);
    hazard |= v.hazard();
    if (k > 20) {
      EXPECT_EQ(v.general_transitions, flash::Analyser::kMostCounted);
    }
  }
  EXPECT_TRUE(hazard);
  EXPECT_LT(peak_kilobytes() - before, 10 * 1024);
}
