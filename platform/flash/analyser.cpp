// analyser.cpp - transitions counted in exact one-second windows.
#include "analyser.h"

#include <cstdio>
#include <stdexcept>

namespace flash {

Analyser::Analyser(std::int64_t ticks_per_second) : ticks_per_second_(ticks_per_second) {
  if (ticks_per_second <= 0) throw std::invalid_argument("flash::Analyser: ticks per second must be positive");
}

Verdict Analyser::add(std::int64_t start, std::span<const Area> areas) {
  Verdict verdict;
  const std::int64_t window_start = start - ticks_per_second_;  // exclusive
  for (const Area& area : areas) {
    if (area.id < 0 || area.id >= kMaxAreas) throw std::out_of_range("flash::Analyser: area id out of range");
    verdict.luminance += area.share * area.colour.luminance;
    AreaState& state = areas_[area.id];
    const Counted counted = state.track.update(area.colour);
    if (counted.general) state.general.push_back(start);
    if (counted.red) state.red.push_back(start);
    while (!state.general.empty() && state.general.front() <= window_start) state.general.pop_front();
    while (!state.red.empty() && state.red.front() <= window_start) state.red.pop_front();
    if (area.share > kAreaThreshold) {
      const int general = static_cast<int>(state.general.size());
      const int red = static_cast<int>(state.red.size());
      verdict.general_transitions = std::max(verdict.general_transitions, general);
      verdict.red_transitions = std::max(verdict.red_transitions, red);
    }
  }
  verdict.general_hazard = verdict.general_transitions >= kHazardTransitions;
  verdict.red_hazard = verdict.red_transitions >= kHazardTransitions;
  note_second(start, verdict);
  return verdict;
}

Verdict Analyser::add(std::int64_t start, const vga::Palette& palette, const vga::IndexCounts& counts) {
  std::uint64_t total = 0;
  for (std::uint32_t n : counts) total += n;
  if (total == 0) return add(start, std::span<const Area>());
  std::size_t used = 0;
  for (int index = 0; index < kMaxAreas; ++index) {
    if (counts[index] == 0) continue;
    scratch_[used++] = {index, static_cast<double>(counts[index]) / static_cast<double>(total),
                        sample_of_level(palette[index])};
  }
  return add(start, std::span<const Area>(scratch_.data(), used));
}

void Analyser::note_second(std::int64_t start, const Verdict& verdict) {
  ++summary_.frames;
  const std::int64_t second = start >= 0 ? start / ticks_per_second_ : -1;
  summary_.seconds = second + 1;
  const auto mark = [second](bool hazardous, std::int64_t& last_marked, std::int64_t& count) {
    if (hazardous && second != last_marked) {
      last_marked = second;
      ++count;
    }
  };
  mark(verdict.general_hazard, general_second_, summary_.general);
  mark(verdict.red_hazard, red_second_, summary_.red);
  mark(verdict.hazard(), any_second_, summary_.hazardous);
  if (verdict.hazard()) {
    if (summary_.first < 0) summary_.first = second;
    summary_.last = second;
  }
}

std::string Summary::line() const {
  char text[200];
  if (hazardous == 0) {
    std::snprintf(text, sizeof text, "flash analysis: no hazardous second in %lld s (%lld frames)",
                  static_cast<long long>(seconds), static_cast<long long>(frames));
  } else {
    std::snprintf(text, sizeof text,
                  "flash analysis: %lld hazardous seconds of %lld (general %lld, red %lld), "
                  "the first %lld-%lld s, the last %lld-%lld s",
                  static_cast<long long>(hazardous), static_cast<long long>(seconds),
                  static_cast<long long>(general), static_cast<long long>(red), static_cast<long long>(first),
                  static_cast<long long>(first + 1), static_cast<long long>(last),
                  static_cast<long long>(last + 1));
  }
  return text;
}

}  // namespace flash
