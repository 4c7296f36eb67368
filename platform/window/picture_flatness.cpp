// picture_flatness.cpp - the judge of flat frames.
#include "picture_flatness.h"

#include <algorithm>

namespace window {

void FlatnessJudge::look_at_pixels(const vga::Pixels& pixels) {
  std::array<int, 256> counts{};
  for (const std::uint8_t p : pixels) ++counts[p];
  background_ = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  for (int k = 0; k < 256; ++k) used_[static_cast<std::size_t>(k)] = counts[static_cast<std::size_t>(k)] != 0;
  const auto b = static_cast<std::uint8_t>(background_);
  int left = vga::kWidth, right = -1, top = vga::kHeight, bottom = -1;
  for (int y = 0; y < vga::kHeight; ++y) {
    const std::uint8_t* row = pixels.data() + y * vga::kWidth;
    const std::uint8_t* end = row + vga::kWidth;
    const std::uint8_t* first = std::find_if(row, end, [b](std::uint8_t p) { return p != b; });
    if (first == end) continue;
    int last = vga::kWidth - 1;
    while (row[last] == b) --last;  // stops at `first` at the latest
    left = std::min(left, static_cast<int>(first - row));
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  others_ = right < 0 ? Area{} : Area{left, top, right - left + 1, bottom - top + 1};
}

Flatness FlatnessJudge::judge(const vga::Screen& screen, const std::uint32_t (&colours)[256]) {
  if (!have_pixels_ || screen.pixel_version != pixel_version_) {
    look_at_pixels(screen.pixels);
    have_pixels_ = true;
    pixel_version_ = screen.pixel_version;
  }
  const std::uint32_t colour = colours[background_];
  bool all_alike = true;  // every index in use shows the background's colour
  for (int k = 0; k < 256 && all_alike; ++k) all_alike = !used_[static_cast<std::size_t>(k)] || colours[k] == colour;
  if (all_alike) return {Flatness::Kind::flat, colour, {}};
  if (others_.w * others_.h <= kLargestRest) return {Flatness::Kind::flat_but_for, colour, others_};
  return {};
}

}  // namespace window
