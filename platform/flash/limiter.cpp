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
// At least a third of a second between two counted transitions: frames 0,
// 24 and 48 share a second, 72 does not.
constexpr std::int64_t kSpacingFrames = (125875 + 3 * 1796 - 1) / (3 * 1796);  // 24
constexpr int kMostInSecond = 3;
// A red that flashes is shown with this red fraction at most, under the
// saturated red's 0.8 (with room for the rounding of its levels).
constexpr double kRedFractionShown = 0.78;
constexpr double kCaptionContrast = 3.0;  // large text, WCAG
// Costs, in luminance: a degree of hue, the whole of a saturation, and what
// a change must gain over the colour already shown.
constexpr double kHueCost = 0.0001;
// Past this many degrees it is another colour.
constexpr double kOtherHue = 20;
constexpr double kOtherHueCost = 0.1;
constexpr double kSaturationCost = 0.05;
constexpr double kKeep = 0.02;
constexpr double kOver = 4;
constexpr double kUnderDarkest = 0.9;
constexpr double kTurn = 0.05;
constexpr double kMove = 1.2;
constexpr double kCount = 0.01;
constexpr double kStuck = 0.1;
constexpr double kTrap = 0.2;
constexpr double kUnderBound = 0.9, kOverBound = 1.1, kBoundRoom = 0.01;

struct Linear {
  double r, g, b;
};

// Linear light of each 6-bit level as the adapter shows it.
const std::array<double, 64>& linear_of_level() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    for (int level = 0; level < 64; ++level) t[level] = linear_of_srgb8(vga::level_to_8bit(static_cast<std::uint8_t>(level)));
    return t;
  }();
  return table;
}

Linear linear_of(vga::Rgb c) {
  const auto& t = linear_of_level();
  return {t[c.r & 63], t[c.g & 63], t[c.b & 63]};
}

double luminance_of(const Linear& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// The highest level whose linear light is at most x.
int level_below(double x) {
  const auto& t = linear_of_level();
  int low = 0, high = 63;
  if (t[63] <= x) return 63;
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (t[mid] <= x ? low : high) = mid;
  }
  return low;
}

// Hue (degrees) and saturation of the colour as shown, in 8-bit HSV; no hue
// for greys and near black. The same definition as the benchmark's.
struct Hue {
  bool hued = false;
  double hue = 0, saturation = 0;
};
Hue hue_of(vga::Rgb c) {
  const int r = vga::level_to_8bit(c.r & 63), g = vga::level_to_8bit(c.g & 63), b = vga::level_to_8bit(c.b & 63);
  const int high = std::max({r, g, b}), low = std::min({r, g, b});
  Hue h;
  h.saturation = high > 0 ? static_cast<double>(high - low) / high : 0;
  if (high < 24 || (high - low) * 5 < high) return h;
  h.hued = true;
  const double span = high - low;
  if (high == r) {
    h.hue = 60 * ((g - b) / span);
  } else if (high == g) {
    h.hue = 60 * (2 + (b - r) / span);
  } else {
    h.hue = 60 * (4 + (r - g) / span);
  }
  if (h.hue < 0) h.hue += 360;
  return h;
}

double hue_distance(double a, double b) {
  const double d = a > b ? a - b : b - a;
  return d > 180 ? 360 - d : d;
}

// The colours along `direction` (linear light) nearest `luminance`: for
// the brightest component's levels either side of the exact scaled value,
// the others rounded either way and a level or two more, which moves the
// luminance in small steps at a hue cost of a degree or so.
void add_near(std::vector<vga::Rgb>& out, const Linear& direction, double luminance) {
  const double whole = luminance_of(direction);
  if (whole <= 0) {
    out.push_back({0, 0, 0});
    return;
  }
  double scale = luminance > 0 ? luminance / whole : 0;
  const double most = std::max({direction.r, direction.g, direction.b});
  if (scale * most > 1) scale = 1 / most;
  const double c[3] = {direction.r * scale, direction.g * scale, direction.b * scale};
  const int top = direction.r >= direction.g && direction.r >= direction.b ? 0 : direction.g >= direction.b ? 1 : 2;
  const auto& table = linear_of_level();
  const int top_level = level_below(c[top]);
  for (int t = std::max(top_level - 1, 0); t <= std::min(top_level + 1, 63); ++t) {
    // The others in proportion to this level of the brightest.
    const double ratio = c[top] > 0 ? table[t] / c[top] : 0;
    int level[3];
    for (int k = 0; k < 3; ++k) level[k] = k == top ? t : level_below(c[k] * ratio);
    const int a = (top + 1) % 3, b = (top + 2) % 3;
    for (int da = -1; da <= 4; ++da) {
      for (int db = -1; db <= 4; ++db) {
        int l[3] = {level[0], level[1], level[2]};
        l[a] = std::clamp(l[a] + da, 0, 63);
        l[b] = std::clamp(l[b] + db, 0, 63);
        out.push_back({static_cast<std::uint8_t>(l[0]), static_cast<std::uint8_t>(l[1]), static_cast<std::uint8_t>(l[2])});
      }
    }
  }
}

// A move of one measure from `from` to `to` may not turn back on a run that
// has not counted yet.
bool keeps_on(int direction, bool counted, double from, double to) {
  if (to == from || direction == 0 || counted) return true;
  return (to > from ? 1 : -1) == direction;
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
    present(present_[k], screen.palette, k + 1 == present_.size());
  }
  return shown_;
}

bool Limiter::permitted(const Entry& entry, const Counted& counted, Permit permit) const {
  if (!counted.any()) return true;
  if (permit == Permit::spaced) return frame_ - entry.last_counted >= kSpacingFrames;
  int in_second = 0;
  for (const std::int64_t f : entry.counted_frames) in_second += frame_ - f <= kFramesInSecond;
  return in_second < kMostInSecond;
}

void Limiter::present(int index, const vga::Palette& palette, bool background) {
  Entry& entry = entries_[index];
  const vga::Rgb truth = palette[index];
  if (!entry.seen) {
    entry.seen = true;
    entry.truth = truth;
    entry.steady_since = frame_;
    commit(index, truth);
    return;
  }
  if (truth != entry.truth) {
    entry.truth = truth;
    entry.steady_since = frame_;
  }
  const bool steady = frame_ - entry.steady_since >= kSpacingFrames;
  const Hue true_hue = hue_of(truth);
  const Sample true_sample = sample_of_level(truth);

  // The way to scale: the true colour, a grey for no hue, a red that
  // flashes given just enough green and blue not to be a saturated red.
  Linear direction = linear_of(truth);
  const bool capped = true_hue.hued && true_sample.red_fraction >= 0.8 && !steady;
  if (!true_hue.hued) {
    direction = {1, 1, 1};
  } else if (capped) {
    const double added = (direction.r / kRedFractionShown - direction.r - direction.g - direction.b) / 2;
    direction.g += added;
    direction.b += added;
  }

  const Sample from = sample_of_level(entry.shown);

  // The level to show: a caption its own; the background one that every
  // colour of its last second can be shown at with its hue (a little under
  // the darkest of them, so that it too can follow a level that moves down
  // a little), or for colours without hue their mean.
  double target = true_sample.luminance;
  double floor = 0;  // the darkest background the captions allow over them
  const auto level_of = [&entry](bool lightened) {
    double darkest_hue = 2, sum = 0;
    for (const Recent& r : entry.recent) {
      const double reach = lightened ? r.lightened_reach : r.reach;
      if (reach >= 0) darkest_hue = std::min(darkest_hue, reach);
      sum += r.luminance;
    }
    return darkest_hue <= 1 ? kUnderDarkest * darkest_hue : sum / static_cast<double>(entry.recent.size());
  };
  if (background) {
    const double reach = true_hue.hued ? luminance_of(direction) : -1.0;
    entry.recent.push_back({frame_, reach, reach, true_sample.luminance, 2, 0});
    while (frame_ - entry.recent.front().frame > kFramesInSecond) entry.recent.pop_front();
  }
  // What the captions need of the background this frame: for each, the
  // contrast, and on the side of it the level is, the lightest background
  // under it or the darkest over it that keeps that. Where they need it,
  // colours are shown lighter than they are, with their hue.
  wanted_.clear();
  if (background) {
    const double level = level_of(false);
    double under = 2, over = 0;
    light_side_ = 0;
    for (const std::uint8_t other : present_) {
      if (other == index) continue;
      const double caption = sample_of_level(shown_[other]).luminance;
      const double wanted = std::min(
          contrast_ratio(true_sample.luminance, sample_of_level(palette[other]).luminance), kCaptionContrast);
      wanted_.push_back({caption, wanted});
      light_side_ = std::max(light_side_, std::min(wanted * (caption + 0.05) - 0.05, 1.0));
      if (level <= caption) {
        under = std::min(under, std::max((caption + 0.05) / wanted - 0.05, 0.0));
      } else {
        over = std::max(over, std::min(wanted * (caption + 0.05) - 0.05, 1.0));
      }
    }
    Recent& now = entry.recent.back();
    now.under = under;
    now.over = over;
    double lightest = 2, darkest = 0;
    for (const Recent& r : entry.recent) {
      lightest = std::min(lightest, r.under);
      darkest = std::max(darkest, r.over);
    }
    if (true_hue.hued) {
      const double most = std::max({direction.r, direction.g, direction.b});
      now.lightened_reach = std::max(now.reach, std::min(kOverBound * darkest + kBoundRoom, now.reach / most));
    }
    // Clear of the captions' bounds, so that the level has room to move.
    if (lightest < 2) lightest = kUnderBound * lightest;
    if (darkest > 0) darkest = std::min(kOverBound * darkest + kBoundRoom, 1.0);
    floor = darkest;
    target = std::max(std::min(level_of(true), lightest), darkest);
  }

  std::vector<vga::Rgb>& candidates = candidates_;
  candidates.clear();
  candidates.push_back(entry.shown);
  candidates.push_back(truth);
  add_near(candidates, direction, target);
  add_near(candidates, direction, from.luminance);
  add_near(candidates, direction, std::clamp(target, from.luminance - 0.095, from.luminance + 0.095));
  if (capped) add_near(candidates, linear_of(truth), target);
  // Where the background's run cannot turn to the captions' side, the other
  // side of them.
  if (background && !wanted_.empty()) add_near(candidates, direction, light_side_ + 1e-9);
  // A run that has not counted yet, completed: the way to turn.
  if (!entry.luminance.counted && entry.luminance.direction != 0 && entry.track.luminance().direction != 0) {
    const double start = entry.track.luminance().extreme;
    add_near(candidates, direction, start + entry.luminance.direction * (kGeneralChange + 1e-9));
  }

  // A transition may go straight to the level. Any other move costs what it
  // moves and more above the level, so that a run keeps room to go on: a
  // colour under the level holds it as near as it can, a colour over it
  // comes down; and turning back without a transition starts a run that
  // cannot turn again until it has made one.
  const auto cost_of = [&](const vga::Rgb& c, const Sample& s) {
    const Counted counted = entry.track.probe(s);
    double cost = s.luminance > target ? s.luminance - target : target - s.luminance;
    const double moved = s.luminance - from.luminance;
    if (counted.any()) {
      cost += kCount;
    } else {
      cost += kMove * (moved > 0 ? moved : -moved);
      if (s.luminance > target) cost += kOver * (s.luminance - target);
      if (moved != 0 && entry.luminance.direction != 0 && (moved > 0 ? 1 : -1) != entry.luminance.direction) {
        cost += kTurn;
        // Turning down over the captions: a run that can only count under
        // what they allow would be held there.
        if (moved < 0 && floor > 0 && from.luminance - kGeneralChange < floor) cost += kTrap;
      }
    }
    if (s.luminance < floor) cost += kOver * (floor - s.luminance);
    const Hue h = hue_of(c);
    if (true_hue.hued) {
      const double off = h.hued ? hue_distance(h.hue, true_hue.hue) : 180;
      cost += kHueCost * off + (off > kOtherHue ? kOtherHueCost : 0);
      cost += kSaturationCost * (h.saturation > true_hue.saturation ? 0 : true_hue.saturation - h.saturation);
    } else {
      cost += kSaturationCost * h.saturation;
    }
    return cost;
  };
  const auto allowed = [&](const vga::Rgb& c, const Sample& s, Permit permit, bool contrast) {
    if (capped && c != entry.shown && s.red_saturation > 0) return false;
    if (!permitted(entry, entry.track.probe(s), permit)) return false;
    if (!keeps_on(entry.luminance.direction, entry.luminance.counted, from.luminance, s.luminance)) return false;
    if (!keeps_on(entry.red_saturation.direction, entry.red_saturation.counted, from.red_saturation,
                  s.red_saturation)) {
      return false;
    }
    if (contrast) {
      for (const Wanted& w : wanted_) {
        if (contrast_ratio(s.luminance, w.luminance) < w.contrast) return false;
      }
    }
    return true;
  };
  // The cheapest allowed; the colour shown stays unless another is clearly
  // better. Where nothing is allowed the spacing gives way first (never the
  // three a second), then the captions' contrast.
  scored_.clear();
  for (const vga::Rgb& c : candidates) {
    const Sample s = sample_of_level(c);
    scored_.push_back({cost_of(c, s), c, s});
  }
  // Holding another hue gains nothing, where a transition would free the
  // run to follow again.
  Scored keep = scored_.front();
  if (keep.cost >= kOtherHueCost) keep.cost += kStuck;
  scored_.front().cost = keep.cost;
  std::stable_sort(scored_.begin(), scored_.end(), [](const Scored& a, const Scored& b) { return a.cost < b.cost; });
  for (const auto& [permit, contrast] : {std::pair{Permit::spaced, true}, std::pair{Permit::within_second, true},
                                          std::pair{Permit::spaced, false}, std::pair{Permit::within_second, false}}) {
    for (const Scored& c : scored_) {
      if (!allowed(c.colour, c.sample, permit, contrast)) continue;
      if (keep.cost <= c.cost + kKeep && allowed(keep.colour, keep.sample, permit, contrast)) {
        return commit(index, keep.colour);
      }
      return commit(index, c.colour);
    }
  }
  commit(index, entry.shown);
}

void Limiter::commit(int index, const vga::Rgb& colour) {
  Entry& entry = entries_[index];
  const Sample from = sample_of_level(entry.shown);
  const bool first = !entry.track.started();
  entry.shown = colour;
  shown_[index] = colour;
  const Sample s = sample_of_level(colour);
  const Counted counted = entry.track.update(s);
  if (counted.any()) {
    entry.last_counted = frame_;
    entry.counted_frames.push_back(frame_);
    while (frame_ - entry.counted_frames.front() > kFramesInSecond) entry.counted_frames.pop_front();
  }
  if (first) return;
  const auto follow = [](Run& run, double before, double after, bool completed) {
    if (after != before) {
      const int direction = after > before ? 1 : -1;
      if (direction != run.direction) run = {direction, false};
    }
    run.counted = run.counted || completed;
  };
  follow(entry.luminance, from.luminance, s.luminance, counted.general);
  follow(entry.red_saturation, from.red_saturation, s.red_saturation, counted.red_saturation);
}

}  // namespace flash
