// limiter_test.cpp - the reduced-flash filter on the whole show: what it
// presents breaks no rule in any frame, for the default run and for break
// and type-ahead runs; an analyser that counts steps (restarting at every
// reversal) counts on its background what ours counts; every frame with a
// caption keeps the caption readable; the background changes no more often
// than the show's; and the faithful show's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyser.h"
#include "colour.h"
#include "limiter.h"
#include "nomwyck2.h"
#include "options.h"
#include "virtual_machine.h"

namespace {

// A flash analyser of the kind that counts steps: it sums the change of one
// measure while its direction holds, counts once the sum reaches the
// threshold, and starts again from zero at every reversal, however small.
class StepCounter {
 public:
  StepCounter(double threshold, bool strictly, double darker_below)
      : threshold_(threshold), strictly_(strictly), darker_below_(darker_below) {}
  bool step(double value) {
    if (!started_) {
      started_ = true;
      last_ = start_ = value;
      return false;
    }
    if (value == last_) return false;
    const int direction = value > last_ ? 1 : -1;
    if (direction != direction_) {
      direction_ = direction;
      start_ = last_;
      counted_ = false;
    }
    last_ = value;
    const double moved = direction > 0 ? value - start_ : start_ - value;
    if (counted_ || !(strictly_ ? moved > threshold_ : moved >= threshold_)) return false;
    if (std::min(value, start_) >= darker_below_) return false;
    counted_ = true;
    return true;
  }

 private:
  double threshold_;
  bool strictly_;
  double darker_below_;
  bool started_ = false, counted_ = false;
  int direction_ = 0;
  double start_ = 0, last_ = 0;
};

// Runs the faithful frames and the presented ones through an analysis
// each, and checks every caption frame's contrast.
class Watch : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    const vga::Palette& shown = limiter_.step(info.number, screen);
    EXPECT_EQ(&limiter_.step(info.number, screen), &shown);  // the same frame again changes nothing
    faithful.add(info.start, screen);
    presented_screen_.pixels = screen.pixels;
    presented_screen_.counts = screen.counts;
    presented_screen_.pixel_version = screen.pixel_version;
    presented_screen_.palette = shown;
    const flash::Verdict verdict = presented.add(info.start, presented_screen_);
    if (verdict.strict_hazard()) {
      ++strict_frames;
      ADD_FAILURE() << "frame " << info.number << " breaks a rule: general " << verdict.general_transitions << ", red "
                    << verdict.red_transitions << ", red saturation " << verdict.red_saturation_transitions
                    << ", extended " << verdict.extended;
    }
    if (shown != screen.palette) ++filtered_frames;

    int background = 0;
    for (int i = 0; i < 256; ++i) {
      if (screen.counts[i] > screen.counts[background]) background = i;
    }
    if (frame_count > 0 && screen.palette[background] != last_true_) {
      ++true_changes;
      if (shown[background] != last_shown_) ++shown_changes;
    }
    if (frame_count > 0 && shown[background] != last_shown_) ++presented_changes;
    last_true_ = screen.palette[background];
    last_shown_ = shown[background];
    ++frame_count;

    // The step counters and our Track, on the presented background.
    const flash::Sample sample = flash::sample_of_level(shown[background]);
    const flash::Counted ours = background_track_.update(sample);
    const bool general = luminance_steps_.step(sample.luminance);
    const bool red_saturation = red_saturation_steps_.step(sample.red_saturation);
    if (general != ours.general || red_saturation != ours.red_saturation) {
      ++step_disagreements;
      ADD_FAILURE() << "frame " << info.number << ": the step counter counts general " << general
                    << ", red saturation " << red_saturation << "; ours " << ours.general << ", "
                    << ours.red_saturation;
    }

    bool caption = false;
    for (int i = 0; i < 256; ++i) {
      if (i == background || screen.counts[i] == 0) continue;
      caption = true;
      const auto luminance = [](const vga::Rgb& c) { return flash::sample_of_level(c).luminance; };
      const double wanted =
          std::min(flash::contrast_ratio(luminance(screen.palette[background]), luminance(screen.palette[i])), 3.0);
      const double got = flash::contrast_ratio(luminance(shown[background]), luminance(shown[i]));
      if (got < wanted) {
        ++unreadable;
        if (unreadable_allowed) continue;
        ADD_FAILURE() << "frame " << info.number << ": entry " << i << " on entry " << background << " has contrast "
                      << got << ", the faithful frame " << wanted;
      }
    }
    caption_frames += caption;
  }

  flash::Analyser faithful{core::kTicksPerSecond};
  flash::Analyser presented{core::kTicksPerSecond};
  int frame_count = 0, caption_frames = 0, unreadable = 0, filtered_frames = 0;
  int true_changes = 0, shown_changes = 0;  // of the background's colour
  int presented_changes = 0;                 // of the background's presented colour, at any frame
  int strict_frames = 0, step_disagreements = 0;
  bool unreadable_allowed = false;  // count them only

 private:
  flash::Limiter limiter_;
  flash::Track background_track_;
  StepCounter luminance_steps_{flash::kGeneralChange, false, flash::kDarkerBelow};
  StepCounter red_saturation_steps_{flash::kRedSaturationChange, true, 1e300};
  vga::Screen presented_screen_;
  vga::Rgb last_true_{}, last_shown_{};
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
  Watch watch;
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
  Watch watch;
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

TEST(ReducedFlashing, HoldsForAnyColoursAtAnyPace) {
  // Random whole-screen colours held 1 to 6 frames, with a caption over part
  // of it for a third of the time, in a light red, a grey, a dark grey and a
  // light blue; the same Watch as for the show.
  const vga::Rgb captions[] = {{63, 21, 21}, {42, 42, 42}, {8, 8, 8}, {21, 21, 63}};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (const vga::Rgb& caption_colour : captions) {
    SCOPED_TRACE(testing::Message() << "caption " << int{caption_colour.r} << "," << int{caption_colour.g} << ","
                                    << int{caption_colour.b});
    Watch watch;
    watch.unreadable_allowed = true;
    vga::Screen screen;
    screen.counts[0] = vga::kFrameBytes;
    std::uint32_t hold = 0;
    for (std::int64_t frame = 0; frame < 3000; ++frame) {
      if (hold-- == 0) {
        hold = next(6);
        screen.palette[0] = {static_cast<std::uint8_t>(next(64)), static_cast<std::uint8_t>(next(64)),
                             static_cast<std::uint8_t>(next(64))};
      }
      if (frame == 1000 || frame == 2000) {
        const std::uint32_t caption = frame == 1000 ? 400 : 0;
        screen.counts[0] = vga::kFrameBytes - caption;
        screen.counts[12] = caption;
        for (std::uint32_t p = 0; p < vga::kFrameBytes; ++p) screen.pixels[p] = p < caption ? 12 : 0;
        screen.palette[12] = caption_colour;
        ++screen.pixel_version;
      }
      watch.frame({frame, core::frame_start(frame)}, screen);
    }
    EXPECT_GT(watch.faithful.summary().hazardous, 30);
    EXPECT_EQ(watch.presented.summary().strict, 0) << watch.presented.summary().line();
    EXPECT_EQ(watch.step_disagreements, 0);
    EXPECT_EQ(watch.caption_frames, 1000);
    // A caption that comes while a random background is on its way the
    // other side of it may wait a few frames: the background may turn only
    // in a whole transition, the other way from its last and a third of a
    // second after it. The show's own captions never wait (above).
    EXPECT_LE(watch.unreadable, 3);
  }
}

}  // namespace
