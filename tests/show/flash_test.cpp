// The whole show as a viewer sees it, from the frames it displays: palette
// entry 0 frame by frame through the seven flash phases and the caption
// screens between them, what each scene cut leaves, and the show's length.
#include <gtest/gtest.h>

#include <vector>

#include "show_run.h"
#include "show_timeline.h"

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

// The frames a step holds when it begins right after a retrace.
int frames_of(const FlashStep& s) { return s.delay_ms == 0 ? 1 : (s.delay_ms >= 60 ? 5 : 2); }

class Expected {
 public:
  // A phase whose first step begins right after a retrace (phases 2-4) or
  // somewhere inside a frame (1, 5, 6, 7: one frame less, possibly). Each
  // step shows as the display shows it: a blue of 64 as 0.
  void phase(const FlashPhase& phase, Ticks begins) {
    const bool starts_inside_a_frame = begins % kFramePeriod != 0;
    for (int pass = 0; pass < phase.passes; ++pass) {
      for (std::size_t k = 0; k < phase.steps.size(); ++k) {
        const FlashStep& step = phase.steps[k];
        const FlashStep::Shown c = step.shown();
        const int n = frames_of(step);
        const bool first = pass == 0 && k == 0 && starts_inside_a_frame;
        add({{static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green), static_cast<std::uint8_t>(c.blue)},
             first ? n - 1 : n, n});
      }
    }
  }
  void hold(Rgb colour, Ticks length) {
    const int n = static_cast<int>((length + kFramePeriod / 2) / kFramePeriod);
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

constexpr SceneTimes kAt = scene_times();

Expected whole_show() {
  Expected e;
  e.hold(kBlack, kAt.cut1);  // the title fades in through entry 1
  for (int k = 1; k <= 4; ++k) e.phase(flash_phase(k), kAt.phase(k).begin);
  e.hold(kBlack, kAt.phase5 - kAt.screen2);  // caption screen 2
  for (int k = 5; k <= 6; ++k) e.phase(flash_phase(k), kAt.phase(k).begin);
  e.hold(kBlack, kAt.phase7 - kAt.screen3);  // caption screen 3
  e.phase(flash_phase(7), kAt.phase7);
  e.hold(kBlack, kAt.end_screen - kAt.credits + core::kTicksPerSecond);  // the credits, the end screen and a second of tail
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
  const Ticks fp1 = kAt.cut1 + ms(1000);
  EXPECT_EQ(run().frame_at(fp1).counts[0], 64000u);
  // Scene cut 1 gave entry 1 back its default blue.
  EXPECT_EQ(run().palette_at(fp1)[1], (Rgb{0, 0, 42}));
}

// The length of the show from start to the end screen's line input follows
// from the scene order and the phases' steps alone.
TEST_F(WholeShow, LengthFollowsFromTheScenes) {
  EXPECT_EQ(run().end, kAt.end_screen);
  EXPECT_NEAR(static_cast<double>(core::ticks_to_microseconds(run().end)) / 1e6, 64.3, 0.1);
}

}  // namespace
