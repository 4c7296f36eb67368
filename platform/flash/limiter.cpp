// limiter.cpp - choosing each presented colour.
#include "limiter.h"

#include <algorithm>

#include "analyser.h"

namespace flash {

namespace {

// Frames of the adapter's clock, 1796/125875 s each. A frame k' is in the
// second that ends at frame k when k - k' < 125875/1796 (70.086), as the
// analysis counts it.
constexpr std::int64_t kFramesInSecond = 70;  // k - k' <= 70
// At least a third of a second between two transitions of an entry.
constexpr std::int64_t kSpacingFrames = (125875 + 3 * 1796 - 1) / (3 * 1796);  // 24
// Never a fourth in one second: the extended rule counts from four. Only
// for a caption's sake up to six, the most SC 2.3.1 allows, while the frames
// with four or more stay well short of 4 s of any 5 s.
constexpr int kMostInSecond = kExtendedTransitions - 1;
constexpr int kMostForCaptions = kHazardTransitions - 1;
constexpr std::int64_t kExtendedWindowFrames = 351;  // 5 s: k - k' <= 350
constexpr std::int64_t kExtendedBudgetFrames = 280 - kFramesInSecond - 1;  // under 4 s, a second's worth to spare
constexpr double kCaptionContrast = 3.0;  // large text, WCAG
// A band stays a tenth under a transition, and a red kept short of a
// saturated red well under its share of 0.8: a recording's colours are
// rounded (to 8 bits, through Y'CbCr, averaged over areas), and the same
// pictures must pass when analysed from a video.
constexpr double kBandPart = 0.9;
constexpr double kShortOfRed = 0.7;

// Linear light of each 6-bit level as the adapter shows it.
struct Levels {
  double linear[64];
  Levels() {
    for (int v = 0; v < 64; ++v) linear[v] = linear_of_srgb8(vga::level_to_8bit(static_cast<std::uint8_t>(v)));
  }
};
const Levels& levels() {
  static const Levels table;
  return table;
}

// The 6-bit level nearest to a linear value.
std::uint8_t level_of(double linear) {
  const double* t = levels().linear;
  int low = 0, high = 63;
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (t[mid] <= linear ? low : high) = mid;
  }
  return static_cast<std::uint8_t>(linear - t[low] <= t[high] - linear ? low : high);
}

vga::Rgb scaled(const vga::Rgb& c, double factor) {
  const double* t = levels().linear;
  const auto one = [&](std::uint8_t v) { return level_of(std::min(1.0, t[v & 63] * factor)); };
  return {one(c.r), one(c.g), one(c.b)};
}

vga::Rgb whitened(const vga::Rgb& c, double part) {
  const double* t = levels().linear;
  const auto one = [&](std::uint8_t v) { return level_of(t[v & 63] + (1 - t[v & 63]) * part); };
  return {one(c.r), one(c.g), one(c.b)};
}

// The colour with just enough green and blue that it is no saturated red
// (its red measure 0), or the colour itself.
vga::Rgb short_of_red(vga::Rgb c) {
  c = {static_cast<std::uint8_t>(c.r & 63), static_cast<std::uint8_t>(c.g & 63), static_cast<std::uint8_t>(c.b & 63)};
  if (sample_of_level(c).red_fraction < 0.8) return c;
  while (sample_of_level(c).red_fraction >= kShortOfRed && (c.g < 63 || c.b < 63)) {
    c.g = static_cast<std::uint8_t>(std::min(63, c.g + 1));
    c.b = static_cast<std::uint8_t>(std::min(63, c.b + 1));
  }
  return c;
}

double distance(double a, double b) { return a > b ? a - b : b - a; }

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
    keep_three_ = false;
  }
  // Entries not on screen are shown as they are: they are not seen.
  shown_ = screen.palette;
  for (std::size_t k = 0; k < present_.size(); ++k) {
    const bool background = k + 1 == present_.size();  // alone on screen, it has no captions
    if (background) {
      // The captions first, then the background on them.
      captions_.clear();
      const double true_background = sample_of_level(screen.palette[present_[k]]).luminance;
      for (std::size_t c = 0; c < k; ++c) {
        const double shown_luminance = sample_of_level(shown_[present_[c]]).luminance;
        const double true_caption = sample_of_level(screen.palette[present_[c]]).luminance;
        captions_.push_back(
            {shown_luminance, std::min(contrast_ratio(true_background, true_caption), kCaptionContrast)});
      }
    }
    present(present_[k], screen.palette, background);
  }
  return shown_;
}

bool Limiter::stays_or_jumps(const Band& band, const Swing& swing, double from, double to, double change,
                             bool strictly, bool counts) {
  if (to == from) return !counts;
  const int direction = to > from ? 1 : -1;
  const bool continuing = band.direction == direction;
  const double start = continuing ? band.run_start : from;  // of the run this move is on
  const double turning = swing.direction != 0 ? swing.extreme : direction > 0 ? swing.lowest : swing.highest;
  if (!counts) {
    // Inside the band; or on in a run that has counted (a step counter
    // counts a run once); or in a run from the turning point on its way to
    // a transition, which both will count at the same frame.
    if (std::max(band.high, to) - std::min(band.low, to) < change * kBandPart) return true;
    if (continuing && band.run_counted) return true;
    return direction != swing.direction && start == turning;
  }
  // A transition that this analysis counts too: a jump of a whole
  // transition in this one frame, or the end of a run that began at the
  // turning point this analysis measures from (a step counter's sum then
  // runs from the same point).
  if (direction == swing.direction) return false;
  const double moved = distance(to, from);
  const bool jump = strictly ? moved > change : moved >= change;
  if (!jump && start != turning) return false;
  // Up from the darker state: a step counter takes the darker state where
  // its run began, so that must be below 0.8 too.
  return !(direction > 0 && !strictly && start >= kDarkerBelow);
}

void Limiter::consider(const Entry& entry, const vga::Rgb& colour, const Aim& aim, std::vector<Candidate>& into) const {
  const vga::Rgb c{static_cast<std::uint8_t>(colour.r & 63), static_cast<std::uint8_t>(colour.g & 63),
                   static_cast<std::uint8_t>(colour.b & 63)};
  for (const Candidate& seen : into) {
    if (seen.colour == c) return;
  }
  Candidate candidate{c, sample_of_level(c), {}, 0};
  candidate.counted = entry.track.probe(candidate.sample);
  const Sample& now = entry.track.last();
  if (!stays_or_jumps(entry.luminance, entry.track.luminance(), now.luminance, candidate.sample.luminance,
                      kGeneralChange, false, candidate.counted.general) ||
      !stays_or_jumps(entry.red_saturation, entry.track.red_saturation(), now.red_saturation,
                      candidate.sample.red_saturation, kRedSaturationChange, true, candidate.counted.red_saturation)) {
    return;
  }
  // Never where the luminance could not turn in one whole transition: a
  // band at the bottom after a rise (or at the top after a fall) that has
  // wiggled would have no way out.
  {
    const int after = candidate.counted.general ? (candidate.sample.luminance > now.luminance ? 1 : -1)
                                                : entry.track.luminance().direction;
    const double l = candidate.sample.luminance;
    const bool room = after > 0 ? l >= kGeneralChange : after < 0 ? l + kGeneralChange <= 1 && l < kDarkerBelow : true;
    if (!room && l != now.luminance) return;
  }
  // A flashing red shown as a saturated red holds the red measure's band
  // for a third of a second at least, and with it the colour: only a red
  // that has held still may become one.
  // (Dark reds too: their measure, under 20, would pin the band to reds.)
  if (candidate.sample.red_saturation > 0 && now.red_saturation == 0 && frame_ - entry.steady_since < kSpacingFrames) {
    return;
  }
  // The closest to the true colour: its hue, its saturation, its
  // luminance, in that order of weight; and changing as seldom as it does.
  const Hsv& want = aim.hue;
  const Hsv got = hsv_of_level(c);
  double cost = 0;
  if (want.hued) {
    const double d = distance(want.hue, got.hue);
    cost += got.hued ? (d > 180 ? 360 - d : d) : 180;
    cost += 100 * std::max(0.0, want.saturation - got.saturation);
  } else {
    cost += 90 * got.saturation;
  }
  cost += 150 * distance(candidate.sample.luminance, aim.luminance);
  if (!(c == entry.shown)) cost += aim.changed ? 8 : 40;
  // A flash, though an allowed one: the larger, the dearer.
  if (aim.background && candidate.counted.any()) cost += 20 + 200 * distance(candidate.sample.luminance, now.luminance);
  // A level the recent hues cannot all reach at their full saturation
  // would leave the next of them a paler colour or none; a little under it,
  // every one of them is shown softer than it is.
  if (aim.reach_known) cost += 400 * std::max(0.0, candidate.sample.luminance - 0.85 * aim.reach);
  if (aim.background) {
    for (const Caption& caption : captions_) {
      const double contrast = contrast_ratio(candidate.sample.luminance, caption.luminance);
      if (contrast < kCaptionContrast) cost += 150 * (kCaptionContrast - contrast);
    }
  }
  candidate.cost = cost;
  into.push_back(candidate);
}

void Limiter::present(int index, const vga::Palette& palette, bool background) {
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  const vga::Rgb truth = palette[static_cast<std::size_t>(index)];
  if (!entry.seen) {
    entry.seen = true;
    entry.truth = truth;
    commit(index, truth);  // a first colour is no transition
    return;
  }
  const bool changed = !(truth == entry.truth);
  entry.truth = truth;
  if (changed) entry.steady_since = frame_;
  // How light the true colour's hue can be at its full saturation: its
  // brightest component at the top level.
  {
    const vga::Rgb c = short_of_red(truth);
    const int high = std::max({c.r & 63, c.g & 63, c.b & 63});
    const double l = sample_of_level(c).luminance;
    entry.reach.emplace_back(frame_, high == 0 ? 1.0 : l / levels().linear[high]);
    while (frame_ - entry.reach.front().first >= kSpacingFrames) entry.reach.pop_front();
  }
  while (!entry.counted.empty() && frame_ - entry.counted.front() > kFramesInSecond) entry.counted.pop_front();
  double reach = 1;
  for (const auto& recent : entry.reach) reach = std::min(reach, recent.second);
  const Aim aim{hsv_of_level(truth), sample_of_level(truth).luminance, reach, entry.reach.size() > 1, background,
                changed};

  std::vector<Candidate>& candidates = candidates_;
  candidates.clear();
  const vga::Rgb bases[] = {truth, short_of_red(truth)};
  for (const vga::Rgb& base : bases) {
    consider(entry, base, aim, candidates);
    for (int k = 1; k < 32; ++k) consider(entry, scaled(base, k / 32.0), aim, candidates);
    for (int k = 1; k <= 6; ++k) consider(entry, whitened(base, k / 8.0), aim, candidates);
  }
  // The colour shown, as it is, darker or lighter, and greys: ways on that
  // the true colour's own levels may not offer.
  consider(entry, entry.shown, aim, candidates);
  for (int k = 1; k < 32; ++k) {
    consider(entry, scaled(entry.shown, k / 16.0), aim, candidates);
    consider(entry, whitened({0, 0, 0}, k / 32.0), aim, candidates);
  }

  // What each candidate keeps: the spacing and count of transitions, the
  // captions' contrast this frame, and 3:1 once there.
  const auto spaced = [&](const Candidate& c) {
    if (!c.counted.any()) return true;
    return entry.counted.empty() || frame_ - entry.counted.back() >= kSpacingFrames;
  };
  while (!entry.four.empty() && frame_ - entry.four.front() >= kExtendedWindowFrames) entry.four.pop_front();
  bool for_captions = false;
  const auto within_count = [&](const Candidate& c) {
    if (!c.counted.any()) return true;
    const int most = for_captions && static_cast<std::int64_t>(entry.four.size()) < kExtendedBudgetFrames
                         ? kMostForCaptions
                         : kMostInSecond;
    return static_cast<int>(entry.counted.size()) < most;
  };
  const auto shortfall = [&](const Candidate& c, bool three) {
    double most = 0;
    if (!background) return most;
    for (const Caption& caption : captions_) {
      const double wanted = three ? kCaptionContrast : caption.wanted;
      most = std::max(most, wanted - contrast_ratio(c.sample.luminance, caption.luminance));
    }
    return most;
  };
  const auto best = [&](auto&& allowed) -> const Candidate* {
    const Candidate* chosen = nullptr;
    for (const Candidate& c : candidates) {
      if (allowed(c) && (chosen == nullptr || c.cost < chosen->cost)) chosen = &c;
    }
    return chosen;
  };
  // The finest levels around the best so far.
  const auto refine = [&](const Candidate* around, auto&& allowed) -> const Candidate* {
    if (around == nullptr) return nullptr;
    const vga::Rgb centre = around->colour;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dg = -1; dg <= 1; ++dg) {
        for (int db = -1; db <= 1; ++db) {
          const auto at = [](int v, int d) { return static_cast<std::uint8_t>(std::clamp(v + d, 0, 63)); };
          consider(entry, {at(centre.r, dr), at(centre.g, dg), at(centre.b, db)}, aim, candidates);
        }
      }
    }
    return best(allowed);
  };
  const auto level = [&](bool keep_spacing, bool keep_contrast) {
    return [&, keep_spacing, keep_contrast](const Candidate& c) {
      if (!within_count(c) || (keep_spacing && !spaced(c))) return false;
      if (!keep_contrast) return true;
      return shortfall(c, false) <= 0 && (!keep_three_ || shortfall(c, true) <= 0);
    };
  };
  const Candidate* chosen = refine(best(level(true, true)), level(true, true));
  if (chosen == nullptr) chosen = refine(best(level(false, true)), level(false, true));
  if (chosen == nullptr && background) {
    for_captions = true;
    chosen = refine(best(level(false, true)), level(false, true));
    for_captions = false;
  }
  if (chosen == nullptr) {
    // The rules win: the spaced candidate that falls least short.
    for (const Candidate& c : candidates) {
      if (!within_count(c) || !spaced(c)) continue;
      if (chosen == nullptr || shortfall(c, false) < shortfall(*chosen, false) ||
          (shortfall(c, false) == shortfall(*chosen, false) && c.cost < chosen->cost)) {
        chosen = &c;
      }
    }
  }
  const vga::Rgb colour = chosen != nullptr ? chosen->colour : entry.shown;
  commit(index, colour);
  if (background && !captions_.empty()) {
    double most = 0;
    const double l = sample_of_level(colour).luminance;
    for (const Caption& caption : captions_) most = std::max(most, kCaptionContrast - contrast_ratio(l, caption.luminance));
    if (most <= 0) keep_three_ = true;
  }
}

void Limiter::commit(int index, const vga::Rgb& colour) {
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  const bool started = entry.track.started();
  entry.shown = colour;
  shown_[static_cast<std::size_t>(index)] = colour;
  const Sample sample = sample_of_level(colour);
  const Counted counted = entry.track.update(sample);
  if (counted.any()) entry.counted.push_back(frame_);
  if (static_cast<int>(entry.counted.size()) >= kExtendedTransitions) entry.four.push_back(frame_);
  const auto follow = [&](Band& band, double value, bool counted_here) {
    if (!started) {
      band = {value, value, value, 0, value, false};
      return;
    }
    if (value != band.last) {
      const int direction = value > band.last ? 1 : -1;
      if (direction != band.direction) {
        band.direction = direction;
        band.run_start = band.last;
        band.run_counted = false;
      }
    }
    band.last = value;
    if (counted_here) {
      band.run_counted = true;
      band.low = band.high = value;
    } else {
      band.low = std::min(band.low, value);
      band.high = std::max(band.high, value);
    }
  };
  follow(entry.luminance, sample.luminance, counted.general);
  follow(entry.red_saturation, sample.red_saturation, counted.red_saturation);
}

}  // namespace flash
