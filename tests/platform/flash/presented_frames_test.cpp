// presented_frames_test.cpp - every host presents the reduced-flash picture
// through the frame follower; the recorder through PresentedFrames, given
// every frame. Both must present the same palette for every frame, however
// often the presenter looks, as the window, the terminal and the page do.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frame_follower.h"
#include "nomwyck2.h"
#include "options.h"
#include "presented_frames.h"
#include "reduced_flashing.h"
#include "virtual_machine.h"

namespace {

// The recorder's presented frame, kept for the comparison.
class LastFrame : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    number = info.number;
    palette = screen.palette;
    pixel_version = screen.pixel_version;
  }
  std::int64_t number = -1;
  vga::Palette palette{};
  std::uint64_t pixel_version = 0;
};

// Each frame of the virtual clock goes to the recorder's path; a follower
// with the reduced-flash filter looks only after every `gap`-th frame (the
// gaps taken in turn), as a presenter that misses frames does, and what it
// takes must be what the recorder presented for that frame.
class Compare : public virt::FrameSink {
 public:
  explicit Compare(std::vector<int> gaps) : gaps_(std::move(gaps)) {}
  void follow(const core::FrameTimeline& timeline) { follower_.emplace(timeline, &reduced_); }

  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    recorder_.frame(info, screen);
    if (screen.palette != recorded_.palette) ++filtered;
    if (info.number < next_look_) return;
    next_look_ = info.number + gaps_[looks % gaps_.size()];
    ++looks;
    follower_->look(info.start + core::kTicksPerMs / 2);
    ASSERT_EQ(follower_->frame(), info.number) << "the follower takes the frame that has begun";
    if (follower_->screen().palette != recorded_.palette) ++mismatches;
    if (follower_->screen().pixel_version != recorded_.pixel_version) ++mismatches;
  }

  int looks = 0, filtered = 0, mismatches = 0;

 private:
  std::vector<int> gaps_;
  LastFrame recorded_;
  PresentedFrames recorder_{&recorded_};
  flash::ReducedFlashing reduced_;
  std::optional<core::FrameFollower> follower_;
  std::int64_t next_look_ = 0;
};

struct Case {
  const char* name;
  std::vector<int> gaps;
  std::vector<std::string> type, breaks;
  int exit_code;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FollowedReducedFlashing : public testing::TestWithParam<Case> {};

TEST_P(FollowedReducedFlashing, PresentsWhatTheRecorderPresents) {
  const Case& c = GetParam();
  std::vector<virt::ScriptedInput> script;
  for (const std::string& item : c.type) ASSERT_FALSE(parse_type_item(item, script));
  for (const std::string& item : c.breaks) ASSERT_FALSE(parse_break_item(item, script));
  Compare compare(c.gaps);
  virt::VirtualMachine machine({.script = script, .standard_output = [](std::string_view) {}}, &compare);
  compare.follow(machine.timeline());
  EXPECT_EQ(machine.run(nomwyck2_program), c.exit_code);
  machine.advance_to(machine.now() + core::kTicksPerSecond);

  EXPECT_GT(compare.looks, 100);
  EXPECT_GT(compare.filtered, 100) << "the filter changed what the show presents";
  EXPECT_EQ(compare.mismatches, 0) << "of " << compare.looks << " frames taken";
}

// Gaps of up to 12 frames: the timeline keeps the last 16 screens, and a
// presenter that far behind is stalled, not following.
INSTANTIATE_TEST_SUITE_P(Presenters, FollowedReducedFlashing,
                         testing::Values(Case{"EveryFrame", {1}, {}, {}, 0},
                                         Case{"MissingFrames", {1, 3, 2, 7, 1, 12, 5}, {}, {}, 0},
                                         Case{"BreakDuringTheFirstFlashes", {2, 1, 5}, {}, {"8000"}, 255},
                                         Case{"TypedAhead", {4, 1}, {"20000:hello\\r"}, {}, 0}),
                         [](const testing::TestParamInfo<Case>& run) { return std::string(run.param.name); });

}  // namespace
