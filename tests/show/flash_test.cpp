// The whole show as a viewer sees it, from the frames it displays: palette
// entry 0 frame by frame through the seven flash phases and the caption
// screens between them, what each scene cut leaves, and the show's length.
#include <gtest/gtest.h>

#include <vector>

#include "show_run.h"

namespace {

using vga::Rgb;
using core::Ticks;
using core::kFramePeriod;

// One colour of palette entry 0 held for a number of frames.
struct Hold {
  Rgb colour;
  int min_frames;
  int max_frames;
};

struct Step {
  Rgb colour;
  int delay_ms;  // 0: frame-paced
};

// The frames a step holds when it begins right after a retrace.
int frames_of(const Step& s) { return s.delay_ms == 0 ? 1 : (s.delay_ms >= 60 ? 5 : 2); }

class Expected {
 public:
  // A phase whose first step begins right after a retrace (phases 2-4) or
  // somewhere inside a frame (1, 5, 6, 7: one frame less, possibly).
  void phase(const std::vector<Step>& steps, int passes, bool starts_inside_a_frame) {
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t k = 0; k < steps.size(); ++k) {
        const int n = frames_of(steps[k]);
        const bool first = pass == 0 && k == 0 && starts_inside_a_frame;
        add({steps[k].colour, first ? n - 1 : n, n});
      }
    }
  }
  void hold(Rgb colour, double ms) {
    const int n = static_cast<int>(ms / (static_cast<double>(kFramePeriod) / core::kTicksPerMs) + 0.5);
    add({colour, n - 1, n + 1});
  }
  void add(Hold h) {
    if (!holds.empty() && holds.back().colour == h.colour) {
      holds.back().min_frames += h.min_frames;
      holds.back().max_frames += h.max_frames;
    } else {
      holds.push_back(h);
    }
  }
  std::vector<Hold> holds;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{63, 63, 63};

Expected whole_show() {
  Expected e;
  e.hold(kBlack, 256 * 14.268123 + 3000);  // the title fades in through entry 1
  e.phase({{{63, 0, 0}, 0}, {{0, 63, 0}, 0}, {{0, 0, 63}, 0}, {{0, 0, 63}, 0}, {{53, 0, 63}, 0}}, 61, true);
  e.phase({{kWhite, 70}, {kBlack, 18}}, 115, false);
  e.phase({{{63, 55, 0}, 0}, {{0, 63, 0}, 0}, {{63, 20, 63}, 0}, {{0, 6, 63}, 0}, {{53, 4, 63}, 0}}, 135, false);
  e.phase({{kWhite, 0}, {{0, 63, 0}, 0}, {{0, 0, 63}, 0}, {{0, 6, 63}, 0}, {{53, 4, 63}, 0}}, 10, false);
  e.hold(kBlack, 6000);  // caption screen 2
  // Blue 64 is shown as blue 0.
  e.phase({{kWhite, 60}, {{48, 24, 1}, 16}, {{8, 63, 3}, 16}, {{4, 4, 0}, 16}}, 61, true);
  e.phase({{kWhite, 60}, {{4, 63, 0}, 17}}, 1, true);
  e.hold(kBlack, 1300);  // caption screen 3
  e.phase({{{63, 3, 6}, 60}, {{48, 24, 1}, 16}, {{8, 63, 3}, 16}, {{4, 4, 0}, 16},
           {{43, 3, 4}, 60}, {{28, 24, 1}, 16}, {{8, 63, 3}, 16}, {{4, 44, 14}, 16},
           {{3, 43, 6}, 60}, {{48, 54, 1}, 16}, {{8, 63, 3}, 16}, {{4, 2, 0}, 16}},
          13, true);
  e.hold(kBlack, 8400 + 1000);  // the credits, the end screen and a second of tail
  return e;
}

std::vector<Hold> observed_holds(const ShowRun& run) {
  std::vector<Hold> holds;
  for (const FrameRow& row : run.log.rows) {
    if (!holds.empty() && holds.back().colour == row.entry0) {
      ++holds.back().min_frames;
    } else {
      holds.push_back({row.entry0, 1, 1});
    }
  }
  return holds;
}

class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ShowRun(run_show({}, core::kTicksPerSecond)); }
  static void TearDownTestSuite() { delete run_; }
  static const ShowRun& run() { return *run_; }

 private:
  static ShowRun* run_;
};
ShowRun* WholeShow::run_ = nullptr;

TEST_F(WholeShow, EntryZeroFrameByFrame) {
  const std::vector<Hold> want = whole_show().holds;
  const std::vector<Hold> got = observed_holds(run());
  std::size_t g = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    const Rgb& c = want[k].colour;
    // A first step set partway into a frame may show in none.
    if (want[k].min_frames == 0 && (g >= got.size() || got[g].colour != c)) continue;
    ASSERT_LT(g, got.size()) << "the show ended before hold " << k;
    ASSERT_EQ(got[g].colour, c) << "hold " << k;
    EXPECT_GE(got[g].min_frames, want[k].min_frames)
        << "hold " << k << " of (" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    EXPECT_LE(got[g].min_frames, want[k].max_frames)
        << "hold " << k << " of (" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    ++g;
  }
  EXPECT_EQ(g, got.size());
}

TEST_F(WholeShow, FlashPhasesRecolourTheWholeScreen) {
  // During flash phase 1 every pixel is colour 0; the title is gone.
  const Ticks fp1 = ms(256 * 14.268123 + 3000 + 1000);
  EXPECT_EQ(run().frame_at(fp1).counts[0], 64000u);
  // Scene cut 1 gave entry 1 back its default blue.
  EXPECT_EQ(run().palette_at(fp1)[1], (Rgb{0, 0, 42}));
}

// The length of the show from start to the end screen's line input, from
// the scene order and the phases' steps: a retrace ends at the next frame
// boundary, a delay lasts its milliseconds.
TEST_F(WholeShow, LengthFollowsFromTheScenes) {
  Ticks now = 0;
  const auto R = [&] { now = core::next_boundary_after(now); };
  const auto D = [&](int ms) { now += ms * core::kTicksPerMs; };
  const auto steps = [&](std::initializer_list<int> delays, int passes) {
    for (int p = 0; p < passes; ++p) {
      for (int d : delays) {
        D(d);
        R();
      }
    }
  };
  steps({0, 0, 0, 0}, 64);  // title fade: four retraces a step
  D(3000);
  steps({0, 0, 0, 0, 0}, 61);
  steps({70, 18}, 115);
  steps({0, 0, 0, 0, 0}, 135);
  steps({0, 0, 0, 0, 0}, 10);
  D(3000);
  D(3000);
  steps({60, 16, 16, 16}, 61);
  steps({60, 17}, 1);
  D(1300);
  steps({60, 16, 16, 16, 60, 16, 16, 16, 60, 16, 16, 16}, 13);
  for (int d : {3000, 1400, 1300, 1300, 1400}) D(d);
  EXPECT_EQ(run().end, now);
  EXPECT_NEAR(static_cast<double>(core::ticks_to_microseconds(run().end)) / 1e6, 63.5, 1.0);
}

}  // namespace
