// reduced_flashing_test.cpp - the reduced-flash filter on the whole show,
// for the default run and the recorder's break and type-ahead runs: what it
// presents breaks no rule in any frame, an analyser that counts steps counts
// on its background what ours counts, every frame with a caption keeps the
// caption readable, and the background changes no more often than the
// show's; and the faithful show's figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_watch.h"
#include "nomwyck2.h"
#include "options.h"
#include "virtual/virtual_machine.h"

namespace {

// The virtual host's frames, each to the watch.
class WatchedFrames : public virt::FrameSink, public FilterWatch {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    FilterWatch::frame(info.number, info.start, screen);
  }
};

struct Case {
  const char* name;
  std::vector<std::string> type, breaks;
  int exit_code;
};

class ReducedFlashing : public testing::TestWithParam<Case> {};

TEST_P(ReducedFlashing, BreaksNoRuleCountsAsAStepCounterAndKeepsCaptionsReadable) {
  const Case& c = GetParam();
  std::vector<virt::ScriptedInput> script;
  for (const std::string& item : c.type) ASSERT_FALSE(parse_type_item(item, script));
  for (const std::string& item : c.breaks) ASSERT_FALSE(parse_break_item(item, script));
  WatchedFrames watch;
  virt::VirtualMachine machine({.script = script, .standard_output = [](std::string_view) {}}, &watch);
  EXPECT_EQ(machine.run(nomwyck2_program), c.exit_code);
  machine.advance_to(machine.now() + 3 * core::kTicksPerSecond);

  EXPECT_GT(watch.faithful.summary().hazardous, 0) << watch.faithful.summary().line();
  EXPECT_EQ(watch.presented.summary().strict, 0) << watch.presented.summary().line();
  EXPECT_EQ(watch.strict_frames, 0);
  EXPECT_EQ(watch.step_disagreements, 0);
  EXPECT_GT(watch.caption_frames, 0);
  EXPECT_EQ(watch.unreadable, 0);
  EXPECT_GT(watch.filtered_frames, 0);
  // No busier than the show: the presented background changes colour no
  // more often than the true one.
  EXPECT_LE(watch.presented_changes, watch.true_changes);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReducedFlashing,
                         testing::Values(Case{"Default", {}, {}, 0},
                                         Case{"BreakDuringTheFirstFlashes", {}, {"8000"}, 255},
                                         Case{"BreakDuringFlashPhaseSeven", {}, {"45000"}, 255},
                                         Case{"TypedAhead", {"20000:hello\\r"}, {}, 0}),
                         [](const testing::TestParamInfo<Case>& run) { return std::string(run.param.name); });

TEST(ReducedFlashing, TheFaithfulShowsFigures) {
  WatchedFrames watch;
  virt::VirtualMachine machine({.standard_output = [](std::string_view) {}}, &watch);
  machine.run(nomwyck2_program);
  machine.advance_to(machine.now() + 3 * core::kTicksPerSecond);
  const flash::Summary& s = watch.faithful.summary();
  EXPECT_EQ(s.frames, 4718);
  EXPECT_EQ(s.hazardous, 46);
  EXPECT_EQ(s.general, 46);
  EXPECT_EQ(s.red, 13);
  EXPECT_EQ(s.first, 6);
  EXPECT_EQ(s.last, 56);
}

}  // namespace
