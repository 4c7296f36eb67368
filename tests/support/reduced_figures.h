// reduced_figures.h - how the reduced show compares with the faithful one,
// measured on every frame, for the tests and for `make bench`: the rules in
// every view of the picture (appearance.h: BT.709 read as BT.601 and back,
// gamma 2.2 and 2.4), transitions added where the show has none, swings
// near the thresholds, the red margin, flicker of the whole screen's light,
// the light kept in the show's hazardous seconds, and the background's CIE
// LCh hue.
//
//   ReducedFigures figures;
//   for (...) figures.frame(start, true_screen, presented_palette);
//   const ReducedFigures::Result r = figures.result();
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/frame_clock.h"
#include "flash/analyser.h"
#include "flash/appearance.h"
#include "flash/colour.h"
#include "vga/adapter.h"

// Transitions of one line of values measured from the turning point, as
// the analysis measures luminance, at any threshold (no darker-state rule).
class SwingCounter {
 public:
  explicit SwingCounter(double threshold) : threshold_(threshold) {}
  bool step(double x) {
    if (!started_) {
      started_ = true;
      lowest_ = highest_ = extreme_ = x;
      return false;
    }
    if (direction_ > 0) {
      if (x > extreme_) extreme_ = x;
      else if (extreme_ - x >= threshold_) return turn(-1, x);
    } else if (direction_ < 0) {
      if (x < extreme_) extreme_ = x;
      else if (x - extreme_ >= threshold_) return turn(1, x);
    } else if (x - lowest_ >= threshold_) {
      return turn(1, x);
    } else if (highest_ - x >= threshold_) {
      return turn(-1, x);
    } else {
      lowest_ = std::min(lowest_, x);
      highest_ = std::max(highest_, x);
    }
    return false;
  }

 private:
  bool turn(int direction, double x) {
    direction_ = direction;
    extreme_ = x;
    return true;
  }
  double threshold_;
  bool started_ = false;
  int direction_ = 0;
  double extreme_ = 0, lowest_ = 0, highest_ = 0;
};

class ReducedFigures {
 public:
  struct Result {
    flash::Summary faithful;
    std::array<flash::Summary, flash::kViewCount> presented;  // in each view
    int most_strict = 0;          // hazardous seconds by any rule, in the worst view
    int added_frames = 0;         // a transition counted where the faithful frame counts none, any view
    int near_threshold = 0;       // swings between 0.067 and 0.133 of the whole screen's light, all views
    double red_margin = 1;        // the least distance of a presented colour's red share from 0.8, any view
    int most_swings = 0;          // swings of 0.033 or more of the whole screen's light in any second
    double light_median = 0, light_worst = 0;  // reduced over faithful mean luminance, hazardous seconds
    int hazardous_seconds = 0;
    int coloured_frames = 0;      // whose faithful background has a hue
    double hue_median = 0, hue_p90 = 0;        // degrees, CIE LCh
    double hue_over_30 = 0, near_grey = 0;     // shares of the coloured frames, per cent
    int faithful_changes = 0, presented_changes = 0;  // of the background's colour
    int blue_frames = 0, blue_kept = 0;        // faithful background pure blue; presented within 30 degrees
    int unreadable = 0;           // caption frames under min(faithful contrast, 3:1)
  };

  ReducedFigures() {
    for (auto& a : presented_) a = std::make_unique<flash::Analyser>(core::kTicksPerSecond);
  }

  void frame(core::Ticks start, const vga::Screen& truth, const vga::Palette& shown) {
    const flash::Verdict faithful = faithful_.add(start, truth);
    int background = 0;
    for (int i = 1; i < 256; ++i) {
      if (truth.counts[i] > truth.counts[background]) background = i;
    }
    bool added = false;
    double true_light = 0;
    for (int v = 0; v < flash::kViewCount; ++v) {
      areas_.clear();
      double light = 0;
      for (int i = 0; i < 256; ++i) {
        if (truth.counts[i] == 0) continue;
        const double share = static_cast<double>(truth.counts[i]) / vga::kFrameBytes;
        const vga::Rgb c = shown[i];
        const vga::Rgb8 e = vga::to_rgb8({static_cast<std::uint8_t>(c.r & 63), static_cast<std::uint8_t>(c.g & 63),
                                          static_cast<std::uint8_t>(c.b & 63)});
        const flash::ViewLinear l = flash::view_linear_of_srgb8(e, flash::kViews[v]);
        const flash::Sample s = flash::sample_of_linear(l.r, l.g, l.b);
        areas_.push_back({i, share, s});
        light += share * s.luminance;
        const double sum = l.r + l.g + l.b;
        const double fraction = sum > 0 ? l.r / sum : 0;
        red_margin_ = std::min(red_margin_, std::abs(fraction - 0.8));
        if (v == 0) true_light += share * flash::sample_of_level(truth.palette[i]).luminance;
      }
      const flash::Verdict p = presented_[v]->add(start, areas_);
      if (faithful.general_transitions + faithful.red_transitions + faithful.red_saturation_transitions == 0 &&
          p.general_transitions + p.red_transitions + p.red_saturation_transitions > 0) {
        added = true;
      }
      if (low_[v].step(light) != high_[v].step(light)) ++near_threshold_;
      if (v == 0) {
        if (swings_.step(light)) swing_starts_.push_back(start);
        while (!swing_starts_.empty() && start - swing_starts_.front() >= core::kTicksPerSecond) {
          swing_starts_.pop_front();
        }
        most_swings_ = std::max(most_swings_, static_cast<int>(swing_starts_.size()));
        const std::int64_t second = start / core::kTicksPerSecond;
        Second& s = seconds_[second];
        s.faithful += true_light;
        s.presented += light;
        ++s.frames;
        s.hazardous = s.hazardous || faithful.hazard();
      }
    }
    added_frames_ += added;

    // The background: its changes and its hue.
    const vga::Rgb want = truth.palette[background], got = shown[background];
    if (frames_ > 0) {
      faithful_changes_ += want != last_true_;
      presented_changes_ += got != last_shown_;
    }
    last_true_ = want;
    last_shown_ = got;
    ++frames_;
    const flash::Lab w = flash::lab_of_level(want), g = flash::lab_of_level(got);
    if (std::hypot(w.a, w.b) >= kColoured) {
      const double error = std::hypot(g.a, g.b) < kNearGrey ? 180 : angle(w, g);
      hue_errors_.push_back(error);
      if (std::hypot(g.a, g.b) < kNearGrey) ++near_grey_;
      if (want == vga::Rgb{0, 0, 63}) {
        ++blue_frames_;
        blue_kept_ += error <= 30;
      }
    }
    // Captions against the background.
    for (int i = 0; i < 256; ++i) {
      if (i == background || truth.counts[i] == 0) continue;
      const auto lum = [](const vga::Rgb& c) { return flash::sample_of_level(c).luminance; };
      const double wanted = std::min(flash::contrast_ratio(lum(want), lum(truth.palette[i])), 3.0);
      if (flash::contrast_ratio(lum(got), lum(shown[i])) < wanted) ++unreadable_;
    }
  }

  Result result() const {
    Result r;
    r.faithful = faithful_.summary();
    for (int v = 0; v < flash::kViewCount; ++v) {
      r.presented[v] = presented_[v]->summary();
      r.most_strict = std::max(r.most_strict, static_cast<int>(r.presented[v].strict));
    }
    r.added_frames = added_frames_;
    r.near_threshold = near_threshold_;
    r.red_margin = red_margin_;
    r.most_swings = most_swings_;
    std::vector<double> ratios;
    for (const auto& [second, s] : seconds_) {
      if (s.hazardous && s.faithful > 0) ratios.push_back(s.presented / s.faithful);
    }
    r.hazardous_seconds = static_cast<int>(ratios.size());
    r.light_median = percentile(ratios, 0.5);
    r.light_worst = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    r.coloured_frames = static_cast<int>(hue_errors_.size());
    r.hue_median = percentile(hue_errors_, 0.5);
    r.hue_p90 = percentile(hue_errors_, 0.9);
    const double n = hue_errors_.empty() ? 1 : static_cast<double>(hue_errors_.size());
    r.hue_over_30 = 100.0 * static_cast<double>(std::count_if(hue_errors_.begin(), hue_errors_.end(),
                                                              [](double e) { return e > 30; })) / n;
    r.near_grey = 100.0 * near_grey_ / n;
    r.faithful_changes = faithful_changes_;
    r.presented_changes = presented_changes_;
    r.blue_frames = blue_frames_;
    r.blue_kept = blue_kept_;
    r.unreadable = unreadable_;
    return r;
  }

  // The docs' sentence of the figures, word for word.
  static std::string sentence(const Result& r) {
    const auto fixed = [](double v, int digits) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", digits, v);
      return std::string(text);
    };
    const auto count = [](long long n) {
      std::string digits = std::to_string(n), out;
      for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
      }
      return out;
    };
    return "the faithful show has " + count(r.faithful.hazardous) + " hazardous seconds by SC 2.3.1 and " +
           count(r.faithful.strict) + " by any rule; the reduced one has " + count(r.most_strict) +
           " by any rule in any of the nine views, and " + count(r.added_frames) +
           " frames with a transition where the faithful frame has none. The whole screen's light swings by 0.033 "
           "or more at most " + count(r.most_swings) + " times in any second, and " + count(r.near_threshold) +
           " swings, in any view, come within a third of a transition of the threshold. Over the show's " + count(r.hazardous_seconds) + " hazardous seconds the reduced show keeps " +
           fixed(r.light_median, 2) + " of the faithful light at the median and " + fixed(r.light_worst, 2) +
           " in the worst second. Over the " + count(r.coloured_frames) +
           " frames whose faithful background has a hue, the presented background's CIE LCh hue is " +
           fixed(r.hue_median, 1) + " degrees off at the median and " + fixed(r.hue_p90, 1) +
           " at the 90th percentile, " + fixed(r.hue_over_30, 2) + " % of them more than 30 degrees off and " +
           fixed(r.near_grey, 2) + " % near grey; " + count(r.blue_kept) + " of the " + count(r.blue_frames) +
           " frames of pure blue stay blue; the background changes colour " + count(r.presented_changes) +
           " times against the faithful " + count(r.faithful_changes) +
           "; no presented colour comes within " + fixed(std::floor(r.red_margin * 1000) / 1000, 3) +
           " of the saturated-red line.";
  }

  static constexpr double kColoured = 10;  // C*ab of a colour with a hue
  static constexpr double kNearGrey = 5;   // C*ab under which a presented colour is near grey

 private:
  struct Second {
    double faithful = 0, presented = 0;
    int frames = 0;
    bool hazardous = false;
  };
  static double angle(const flash::Lab& a, const flash::Lab& b) {
    double d = std::abs(std::atan2(a.b, a.a) - std::atan2(b.b, b.a)) * 180 / 3.14159265358979323846;
    return d > 180 ? 360 - d : d;
  }
  static double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
  }

  flash::Analyser faithful_{core::kTicksPerSecond};
  std::array<std::unique_ptr<flash::Analyser>, flash::kViewCount> presented_;
  std::vector<flash::Area> areas_;
  std::array<SwingCounter, flash::kViewCount> low_ = make(flash::kGeneralChange * 2 / 3);
  std::array<SwingCounter, flash::kViewCount> high_ = make(flash::kGeneralChange * 4 / 3);
  static std::array<SwingCounter, flash::kViewCount> make(double threshold) {
    return {SwingCounter(threshold), SwingCounter(threshold), SwingCounter(threshold),
            SwingCounter(threshold), SwingCounter(threshold), SwingCounter(threshold),
            SwingCounter(threshold), SwingCounter(threshold), SwingCounter(threshold)};
  }
  SwingCounter swings_{flash::kGeneralChange / 3};
  std::deque<core::Ticks> swing_starts_;
  int most_swings_ = 0;
  int added_frames_ = 0, near_threshold_ = 0;
  double red_margin_ = 1;
  std::map<std::int64_t, Second> seconds_;
  std::vector<double> hue_errors_;
  int near_grey_ = 0, blue_frames_ = 0, blue_kept_ = 0, unreadable_ = 0;
  int frames_ = 0, faithful_changes_ = 0, presented_changes_ = 0;
  vga::Rgb last_true_{}, last_shown_{};
};
