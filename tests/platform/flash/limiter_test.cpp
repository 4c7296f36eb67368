// limiter_test.cpp - the reduced-flash filter on the whole show: what it
// presents has no hazardous second, for the default run and for break and
// type-ahead runs; every frame with a caption keeps the caption readable;
// the colours still change with the show; and the faithful show's figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser.h"
#include "colour.h"
#include "limiter.h"
#include "nomwyck2.h"
#include "options.h"
#include "virtual_machine.h"

namespace {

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
    presented.add(info.start, presented_screen_);
    if (shown != screen.palette) ++filtered_frames;

    int background = 0;
    for (int i = 0; i < 256; ++i) {
      if (screen.counts[i] > screen.counts[background]) background = i;
    }
    if (frame_count > 0 && screen.palette[background] != last_true_) {
      ++true_changes;
      if (shown[background] != last_shown_) ++shown_changes;
    }
    last_true_ = screen.palette[background];
    last_shown_ = shown[background];
    ++frame_count;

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

 private:
  flash::Limiter limiter_;
  vga::Screen presented_screen_;
  vga::Rgb last_true_{}, last_shown_{};
};

struct Case {
  const char* name;
  std::vector<std::string> type, breaks;
  int exit_code;
};

class ReducedFlashing : public testing::TestWithParam<Case> {};

TEST_P(ReducedFlashing, PresentsNoHazardousSecondAndKeepsCaptionsReadable) {
  const Case& c = GetParam();
  std::vector<virt::ScriptedInput> script;
  for (const std::string& item : c.type) ASSERT_FALSE(parse_type_item(item, script));
  for (const std::string& item : c.breaks) ASSERT_FALSE(parse_break_item(item, script));
  Watch watch;
  virt::VirtualMachine machine({.script = script, .standard_output = [](std::string_view) {}}, &watch);
  EXPECT_EQ(machine.run(nomwyck2_program), c.exit_code);
  machine.advance_to(machine.now() + 3 * core::kTicksPerSecond);

  EXPECT_GT(watch.faithful.summary().hazardous, 0) << watch.faithful.summary().line();
  EXPECT_EQ(watch.presented.summary().hazardous, 0) << watch.presented.summary().line();
  EXPECT_GT(watch.caption_frames, 0);
  EXPECT_EQ(watch.unreadable, 0);
  EXPECT_GT(watch.filtered_frames, 0);
  // Recognisable: the background still changes colour at most of the
  // show's colour changes, dimmed.
  EXPECT_GT(watch.shown_changes * 10, watch.true_changes * 8)
      << watch.shown_changes << " of " << watch.true_changes << " changes kept";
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
    Watch watch;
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
    EXPECT_EQ(watch.presented.summary().hazardous, 0) << watch.presented.summary().line();
    EXPECT_EQ(watch.caption_frames, 1000);
    EXPECT_EQ(watch.unreadable, 0);
  }
}

}  // namespace
