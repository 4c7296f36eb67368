// analyser.cpp - regions of pixels that share their colours, their
// transitions in exact one-second windows, combined over the screen.
#include "analyser.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace flash {

namespace {

enum Kind { kGeneral, kRed, kRedSaturation };
enum Rule { kRuleGeneral, kRuleRed, kRuleRedSaturation, kRuleExtended, kRuleHazard, kRuleStrict };

}  // namespace

void Analyser::Times::drop_from_front(std::int64_t t) {
  while (head_ < times_.size() && times_[head_] <= t) ++head_;
  if (head_ == times_.size()) {
    times_.clear();
    head_ = 0;
    return;
  }
  if (head_ > 32 && head_ * 2 > times_.size()) {
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  front_ = times_[head_];
}

bool Analyser::Times::operator==(const Times& o) const {
  return size() == o.size() && std::equal(times_.begin() + static_cast<std::ptrdiff_t>(head_), times_.end(),
                                          o.times_.begin() + static_cast<std::ptrdiff_t>(o.head_));
}

Analyser::Analyser(std::int64_t ticks_per_second) : ticks_per_second_(ticks_per_second) {
  if (ticks_per_second <= 0) throw std::invalid_argument("flash::Analyser: ticks per second must be positive");
}

std::size_t Analyser::regions() const { return regions_.size() - free_.size(); }

int Analyser::new_region() {
  if (!free_.empty()) {
    const int r = free_.back();
    free_.pop_back();
    regions_[static_cast<std::size_t>(r)] = Region{};
    regions_[static_cast<std::size_t>(r)].live = true;
    return r;
  }
  regions_.emplace_back().live = true;
  return static_cast<int>(regions_.size() - 1);
}

void Analyser::follow(Region& region, std::int64_t start, const Sample& colour) {
  const Counted counted = region.track.update(colour);
  if (counted.general) region.general.push(start);
  if (counted.red) region.red.push(start);
  if (counted.red_saturation) region.red_saturation.push(start);
  region.general.drop_until(window_start_);
  region.red.drop_until(window_start_);
  region.red_saturation.drop_until(window_start_);
  const auto add = [this, &region](Kind kind, int count) {
    std::vector<double>& shares = by_count_[kind];
    if (static_cast<std::size_t>(count) >= shares.size()) shares.resize(static_cast<std::size_t>(count) + 1, 0.0);
    shares[static_cast<std::size_t>(count)] += region.share;
  };
  add(kGeneral, region.general.size());
  add(kRed, region.red.size());
  add(kRedSaturation, region.red_saturation.size());
}

Verdict Analyser::judge(std::int64_t start, double luminance) {
  Verdict verdict;
  verdict.luminance = luminance;
  // The most transitions that regions over the threshold together each have.
  const auto combined = [](std::vector<double>& shares) {
    int count = 0;
    double area = 0;
    for (std::size_t n = shares.size(); n-- > 1;) {
      area += shares[n];
      if (area > kAreaThreshold) {
        count = static_cast<int>(n);
        break;
      }
    }
    std::fill(shares.begin(), shares.end(), 0.0);
    return count;
  };
  verdict.general_transitions = combined(by_count_[kGeneral]);
  verdict.red_transitions = combined(by_count_[kRed]);
  verdict.red_saturation_transitions = combined(by_count_[kRedSaturation]);
  verdict.general_hazard = verdict.general_transitions >= kHazardTransitions;
  verdict.red_hazard = verdict.red_transitions >= kHazardTransitions;
  verdict.red_saturation_hazard = verdict.red_saturation_transitions >= kHazardTransitions;

  // Extended flashing: each frame covers the time since the frame before.
  const std::int64_t covers = have_previous_ ? start - previous_start_ : 0;
  have_previous_ = true;
  previous_start_ = start;
  const int most =
      std::max({verdict.general_transitions, verdict.red_transitions, verdict.red_saturation_transitions});
  if (most >= kExtendedTransitions) {
    held_.push_back({start, covers});
    held_total_ += covers;
  }
  const std::int64_t held_since = start - kExtendedWindowSeconds * ticks_per_second_;  // exclusive
  while (held_head_ < held_.size() && held_[held_head_].start <= held_since) held_total_ -= held_[held_head_++].covers;
  if (held_head_ > 64 && held_head_ * 2 > held_.size()) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_head_));
    held_head_ = 0;
  }
  verdict.extended = held_total_ >= kExtendedSeconds * ticks_per_second_;
  note_second(start, verdict);
  return verdict;
}

Verdict Analyser::add(std::int64_t start, std::span<const Area> areas) {
  window_start_ = start - ticks_per_second_;
  double luminance = 0;
  for (const Area& area : areas) {
    if (area.id < 0 || area.id >= kMaxAreaId) throw std::out_of_range("flash::Analyser: area id out of range");
    const auto id = static_cast<std::size_t>(area.id);
    if (id >= region_of_area_.size()) region_of_area_.resize(id + 1, -1);
    if (region_of_area_[id] < 0) region_of_area_[id] = new_region();
    Region& region = regions_[static_cast<std::size_t>(region_of_area_[id])];
    region.share = area.share;
    luminance += area.share * area.colour.luminance;
    follow(region, start, area.colour);
  }
  return judge(start, luminance);
}

void Analyser::split_regions(const vga::Screen& screen) {
  if (!have_screen_) {
    have_screen_ = true;
    region_of_pixel_.assign(screen.pixels.size(), 0);
    int of_index[256];
    std::fill(std::begin(of_index), std::end(of_index), -1);
    for (std::size_t p = 0; p < screen.pixels.size(); ++p) {
      const int index = screen.pixels[p];
      if (of_index[index] < 0) {
        of_index[index] = new_region();
        regions_[static_cast<std::size_t>(of_index[index])].label = index;
      }
      region_of_pixel_[p] = static_cast<std::uint32_t>(of_index[index]);
      ++regions_[static_cast<std::size_t>(of_index[index])].pixels;
    }
  } else {
    // A pixel that now shows another index leaves its region for the one of
    // the pixels that had its history and now show that index.
    std::unordered_map<std::uint64_t, int> child_of;  // parent << 8 | index
    std::uint64_t last_key = ~std::uint64_t{0};
    int last_child = -1;
    for (std::size_t p = 0; p < screen.pixels.size(); ++p) {
      if (screen.pixels[p] == pixels_[p]) continue;
      const std::uint32_t parent = region_of_pixel_[p];
      const int label = screen.pixels[p];
      const std::uint64_t key = std::uint64_t{parent} << 8 | static_cast<std::uint64_t>(label);
      if (key != last_key) {
        last_key = key;
        const auto [found, made] = child_of.try_emplace(key, -1);
        if (made) {
          found->second = new_region();  // may move regions_: index them afresh
          Region& child = regions_[static_cast<std::size_t>(found->second)];
          const Region& from = regions_[parent];
          child.track = from.track;
          child.general = from.general;
          child.red = from.red;
          child.red_saturation = from.red_saturation;
          child.label = label;
        }
        last_child = found->second;
      }
      Region& parent_region = regions_[parent];
      if (--parent_region.pixels == 0) {
        parent_region.live = false;
        free_.push_back(static_cast<int>(parent));
      }
      ++regions_[static_cast<std::size_t>(last_child)].pixels;
      region_of_pixel_[p] = static_cast<std::uint32_t>(last_child);
    }
    merge_regions();
  }
  pixels_ = screen.pixels;
  pixel_version_ = screen.pixel_version;
}

void Analyser::merge_regions() {
  // Regions that show one index and whose histories agree will count alike
  // from now on: one Track does for them. Comparing is quadratic, so a
  // screen of many regions (a program drawing noise) is left as it is:
  // exact all the same, and no slower than following every pixel.
  constexpr std::size_t kMostToCompare = 256;
  if (regions() > kMostToCompare) return;
  std::vector<int> into(regions_.size(), -1);
  bool merged = false;
  for (std::size_t a = 0; a < regions_.size(); ++a) {
    Region& ra = regions_[a];
    if (!ra.live) continue;
    for (std::size_t b = a + 1; b < regions_.size(); ++b) {
      Region& rb = regions_[b];
      if (!rb.live || rb.label != ra.label || !(rb.track == ra.track) || !(rb.general == ra.general) ||
          !(rb.red == ra.red) || !(rb.red_saturation == ra.red_saturation)) {
        continue;
      }
      into[b] = static_cast<int>(a);
      ra.pixels += rb.pixels;
      rb.live = false;
      free_.push_back(static_cast<int>(b));
      merged = true;
    }
  }
  if (!merged) return;
  for (std::uint32_t& r : region_of_pixel_) {
    if (into[r] >= 0) r = static_cast<std::uint32_t>(into[r]);
  }
}

Verdict Analyser::add(std::int64_t start, const vga::Screen& screen) {
  window_start_ = start - ticks_per_second_;
  if (!region_of_area_.empty()) throw std::logic_error("flash::Analyser: areas and screens in one analysis");
  if (!have_screen_ || (screen.pixel_version != pixel_version_ && screen.pixels != pixels_)) split_regions(screen);
  pixel_version_ = screen.pixel_version;
  const double total = static_cast<double>(screen.pixels.size());
  double luminance = 0;
  for (Region& region : regions_) {
    if (!region.live) continue;
    const auto label = static_cast<std::size_t>(region.label);
    // Each index's colour worked out again only when it changes.
    if (!sampled_[label] || sampled_colour_[label] != screen.palette[label]) {
      sampled_[label] = true;
      sampled_colour_[label] = screen.palette[label];
      samples_[label] = sample_of_level(screen.palette[label]);
    }
    region.share = static_cast<double>(region.pixels) / total;
    luminance += region.share * samples_[label].luminance;
    follow(region, start, samples_[label]);
  }
  return judge(start, luminance);
}

void Analyser::note_second(std::int64_t start, const Verdict& verdict) {
  ++summary_.frames;
  const std::int64_t second = start >= 0 ? start / ticks_per_second_ : -1;
  summary_.seconds = second + 1;
  const auto mark = [this, second](Rule rule, bool broken, std::int64_t& count) {
    if (broken && second != seconds_marked_[rule]) {
      seconds_marked_[rule] = second;
      ++count;
    }
  };
  mark(kRuleGeneral, verdict.general_hazard, summary_.general);
  mark(kRuleRed, verdict.red_hazard, summary_.red);
  mark(kRuleRedSaturation, verdict.red_saturation_hazard, summary_.red_saturation);
  mark(kRuleExtended, verdict.extended, summary_.extended);
  mark(kRuleHazard, verdict.hazard(), summary_.hazardous);
  mark(kRuleStrict, verdict.strict_hazard(), summary_.strict);
  if (verdict.hazard()) {
    if (summary_.first < 0) summary_.first = second;
    summary_.last = second;
  }
  if (verdict.strict_hazard()) {
    if (summary_.strict_first < 0) summary_.strict_first = second;
    summary_.strict_last = second;
  }
}

std::string Summary::line() const {
  const auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
  char text[400];
  int n = 0;
  if (hazardous == 0) {
    n = std::snprintf(text, sizeof text, "flash analysis: no hazardous second in %lld s (%lld frames)", ll(seconds),
                      ll(frames));
  } else {
    n = std::snprintf(text, sizeof text,
                      "flash analysis: %lld hazardous seconds of %lld (general %lld, red %lld), "
                      "the first %lld-%lld s, the last %lld-%lld s",
                      ll(hazardous), ll(seconds), ll(general), ll(red), ll(first), ll(first + 1), ll(last),
                      ll(last + 1));
  }
  const std::size_t used = static_cast<std::size_t>(n);
  if (strict == 0) {
    std::snprintf(text + used, sizeof text - used, "; none by any rule (WCAG 2.0 red 0, extended 0)");
  } else {
    std::snprintf(text + used, sizeof text - used,
                  "; by any rule %lld (WCAG 2.0 red %lld, extended %lld), the first %lld-%lld s, the last %lld-%lld s",
                  ll(strict), ll(red_saturation), ll(extended), ll(strict_first), ll(strict_first + 1),
                  ll(strict_last), ll(strict_last + 1));
  }
  return text;
}

}  // namespace flash
