// limiter.cpp - choosing each presented colour.
#include "limiter.h"

#include <algorithm>

#include "analyser.h"
#include "colour.h"

namespace flash {

namespace {

// Frames of the adapter's clock, 1796/125875 s each. A frame k' is in the
// second that ends at frame k when k - k' < 125875/1796 (70.086), as the
// analysis counts it.
constexpr std::int64_t kFramesInSecond = 70;  // k - k' <= 70
// At least a third of a second between two transitions of a kind.
constexpr std::int64_t kSpacingFrames = (125875 + 3 * 1796 - 1) / (3 * 1796);  // 24
// The analysis's limit: six transitions in any second.
constexpr int kLimit = kHazardTransitions - 1;
// Between allowed transitions a colour stays within this part of a
// transition's change from its turning point.
constexpr double kHover = 0.5;
constexpr double kCaptionContrast = 3.0;  // large text, WCAG
constexpr int kSteps = 16;                // of a blend from one colour to another

vga::Rgb blend(const vga::Rgb& from, const vga::Rgb& to, int step) {
  const auto mix = [step](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a * (kSteps - step) + b * step + kSteps / 2) / kSteps);
  };
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

void forget_before(std::deque<std::int64_t>& frames, std::int64_t frame) {
  while (!frames.empty() && frame - frames.front() > kFramesInSecond) frames.pop_front();
}

}  // namespace

const vga::Palette& Limiter::step(std::int64_t frame_number, const vga::Screen& screen) {
  if (frame_number <= frame_) return shown_;
  frame_ = frame_number;
  if (!have_pixels_ || screen.pixel_version != pixel_version_) {
    have_pixels_ = true;
    pixel_version_ = screen.pixel_version;
    present_.clear();
    int background = -1;
    for (int index = 0; index < 256; ++index) {
      if (screen.counts[index] == 0) continue;
      present_.push_back(static_cast<std::uint8_t>(index));
      if (background < 0 || screen.counts[index] > screen.counts[background]) background = index;
    }
    if (background >= 0) {
      std::stable_partition(present_.begin(), present_.end(), [background](int i) { return i != background; });
    }
  }
  // Entries not on screen are shown as they are: they are not seen.
  shown_ = screen.palette;
  for (std::size_t k = 0; k < present_.size(); ++k) {
    present(present_[k], screen.palette, k + 1 == present_.size() && present_.size() > 1);
  }
  return shown_;
}

bool Limiter::allowed(Entry& entry, const Counted& counted, Permit permit) {
  const auto ok = [&](std::deque<std::int64_t>& frames) {
    forget_before(frames, frame_);
    if (static_cast<int>(frames.size()) >= kLimit) return false;
    return permit == Permit::within_limit || frames.empty() || frame_ - frames.back() >= kSpacingFrames;
  };
  return (!counted.general || ok(entry.general)) && (!counted.red || ok(entry.red));
}

bool Limiter::contrast_kept(int index, const vga::Rgb& candidate, const vga::Palette& palette) const {
  const double luminance = sample_of_level(candidate).luminance;
  const double true_luminance = sample_of_level(palette[index]).luminance;
  for (const std::uint8_t other : present_) {
    if (other == index) continue;
    const double caption = sample_of_level(shown_[other]).luminance;
    const double wanted =
        std::min(contrast_ratio(true_luminance, sample_of_level(palette[other]).luminance), kCaptionContrast);
    if (contrast_ratio(luminance, caption) < wanted) return false;
  }
  return true;
}

void Limiter::present(int index, const vga::Palette& palette, bool background) {
  Entry& entry = entries_[index];
  const vga::Rgb target = palette[index];
  if (!entry.seen) {
    entry.seen = true;
    commit(index, target);
    return;
  }
  const vga::Rgb from = entry.shown;
  const Counted may_change{true, true};
  const bool spaced_permit = allowed(entry, may_change, Permit::spaced);
  // A candidate is presentable when it is a transition that `permit`
  // allows, or no transition at all and, when `gentle`, within half a
  // transition of the turning point (unless a transition may come now
  // anyway, or it is the colour already shown); and when it keeps the
  // captions readable.
  const auto presentable = [&](const vga::Rgb& candidate, Permit permit, bool gentle) {
    const Sample s = sample_of_level(candidate);
    const Counted counted = entry.track.probe(s);
    if (counted.any()) {
      if (!allowed(entry, counted, permit)) return false;
    } else if (gentle && !spaced_permit && candidate != from && entry.track.probe(s, kHover).any()) {
      return false;
    }
    return !background || contrast_kept(index, candidate, palette);
  };
  const vga::Rgb black{0, 0, 0}, white{63, 63, 63};
  // Towards the true colour, as far as may be; else the true colour's hue,
  // darker or lighter, so that the colours still change with the show; else
  // the colour already shown.
  for (int step = kSteps; step >= 1; --step) {
    const vga::Rgb candidate = blend(from, target, step);
    if (presentable(candidate, Permit::spaced, true)) return commit(index, candidate);
  }
  for (int step = 1; step < kSteps; ++step) {
    for (const vga::Rgb& towards : {black, white}) {
      const vga::Rgb candidate = blend(target, towards, step);
      if (presentable(candidate, Permit::spaced, true)) return commit(index, candidate);
    }
  }
  if (presentable(from, Permit::spaced, true)) return commit(index, from);
  // The captions need a darker or lighter background than that: gentleness
  // gives way first, then the spacing of transitions, never their limit.
  for (const Permit permit : {Permit::spaced, Permit::within_limit}) {
    for (int step = kSteps; step >= 1; --step) {
      for (const vga::Rgb& candidate : {blend(from, target, step), blend(from, black, step), blend(from, white, step)}) {
        if (presentable(candidate, permit, false)) return commit(index, candidate);
      }
    }
  }
  commit(index, from);
}

void Limiter::commit(int index, const vga::Rgb& colour) {
  Entry& entry = entries_[index];
  entry.shown = colour;
  shown_[index] = colour;
  const Counted counted = entry.track.update(sample_of_level(colour));
  if (counted.general) entry.general.push_back(frame_);
  if (counted.red) entry.red.push_back(frame_);
}

}  // namespace flash
