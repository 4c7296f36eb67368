// filter_watch.h - the reduced-flash filter watched frame by frame: what it
// presents is analysed for every rule beside the faithful frames, each
// presented background is counted by a step-counting analyser as well as
// by ours, and every caption is checked to stay as readable as the faithful
// frame. A failing frame is a test failure (ADD_FAILURE) naming it.
//
//   FilterWatch watch;
//   for (...) watch.frame(k, core::frame_start(k), screen);
//   EXPECT_EQ(watch.presented.summary().strict, 0);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/frame_clock.h"
#include "flash/analyser.h"
#include "flash/colour.h"
#include "flash/limiter.h"
#include "vga/adapter.h"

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
class FilterWatch {
 public:
  void frame(std::int64_t number, core::Ticks start, const vga::Screen& screen) {
    const vga::Palette& shown = limiter_.step(number, screen);
    EXPECT_EQ(&limiter_.step(number, screen), &shown);  // the same frame again changes nothing
    faithful.add(start, screen);
    presented_screen_.pixels = screen.pixels;
    presented_screen_.counts = screen.counts;
    presented_screen_.pixel_version = screen.pixel_version;
    presented_screen_.palette = shown;
    const flash::Verdict verdict = presented.add(start, presented_screen_);
    if (verdict.strict_hazard()) {
      ++strict_frames;
      ADD_FAILURE() << "frame " << number << " breaks a rule: general " << verdict.general_transitions << ", red "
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
      ADD_FAILURE() << "frame " << number << ": the step counter counts general " << general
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
        ADD_FAILURE() << "frame " << number << ": entry " << i << " on entry " << background << " has contrast "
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
