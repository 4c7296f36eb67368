// picture_geometry.cpp - the picture's area, its enlargement, and the
// sharp scaling on the CPU.
#include "picture_geometry.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace window {
namespace {

constexpr int kAspectW = 4;
constexpr int kAspectH = 3;
// Room left around a window for its frame, title bar and the desktop's panels.
constexpr int kDesktopMarginW = 32;
constexpr int kDesktopMarginH = 96;

int ceil_div(int a, int b) { return (a + b - 1) / b; }

// The output's pixels mapped onto `source` source pixels enlarged by
// `factor`, then linearly filtered: each output pixel's centre, in the
// enlarged picture, falls between two of its pixels.
std::vector<SharpScaler::Tap> taps(int output, int source, int factor) {
  const std::int64_t enlarged = static_cast<std::int64_t>(source) * factor;
  std::vector<SharpScaler::Tap> out(static_cast<std::size_t>(output));
  for (int k = 0; k < output; ++k) {
    // u = (k + 0.5) * enlarged / output - 0.5, in units of 1 / (2 * output).
    const std::int64_t twice = (2 * k + 1) * enlarged - output;
    std::int64_t first = 0;
    std::int64_t weight = 0;
    if (twice > 0) {
      first = twice / (2 * output);
      weight = ((twice % (2 * output)) * 256 + output) / (2 * output);
    }
    if (first >= enlarged - 1) {
      first = enlarged - 1;
      weight = 0;
    }
    if (weight == 256) {
      ++first;
      weight = 0;
    }
    SharpScaler::Tap& tap = out[static_cast<std::size_t>(k)];
    tap.first = static_cast<int>(first / factor);
    tap.second = static_cast<int>(std::min(first + 1, enlarged - 1) / factor);
    tap.weight = tap.first == tap.second ? 0 : static_cast<int>(weight);
  }
  return out;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
  const auto w = static_cast<std::uint32_t>(weight);
  const std::uint32_t keep = 256 - w;
  // Two channels at a time, each in 16 bits, rounded to nearest.
  constexpr std::uint32_t kHalf = 0x00800080u;
  const std::uint32_t odd = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w + kHalf) >> 8) & 0x00FF00FFu;
  const std::uint32_t even = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w + kHalf) & 0xFF00FF00u;
  return odd | even;
}

}  // namespace

Area picture_area(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Area area;
  if (static_cast<std::int64_t>(width) * kAspectH > static_cast<std::int64_t>(height) * kAspectW) {
    area.h = height;
    area.w = std::max(1, (height * kAspectW + kAspectH / 2) / kAspectH);
  } else {
    area.w = width;
    area.h = std::max(1, (width * kAspectH + kAspectW / 2) / kAspectW);
  }
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

Factors prescale_factors(const Area& area) {
  return {std::max(1, ceil_div(area.w, vga::kWidth)), std::max(1, ceil_div(area.h, vga::kHeight))};
}

Area default_window_size(int width, int height) {
  constexpr int kUnitW = vga::kWidth;                              // 320
  constexpr int kUnitH = vga::kWidth * kAspectH / kAspectW;        // 240
  const int room_w = std::max(kUnitW, width - kDesktopMarginW);
  const int room_h = std::max(kUnitH, height - kDesktopMarginH);
  const int multiple = std::min(room_w / kUnitW, room_h / kUnitH);
  if (multiple >= 2) return {0, 0, multiple * kUnitW, multiple * kUnitH};
  Area fit = picture_area(room_w, room_h);
  return {0, 0, std::max(fit.w, kUnitW), std::max(fit.h, kUnitH)};
}

SharpScaler::SharpScaler(int width, int height)
    : width_(width),
      height_(height),
      columns_(taps(width, vga::kWidth, prescale_factors({0, 0, width, height}).x)),
      rows_(taps(height, vga::kHeight, prescale_factors({0, 0, width, height}).y)) {}

void SharpScaler::scale(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], std::uint32_t* out,
                        int pitch) const {
  scale(pixels, colours, out, pitch, {0, 0, width_, height_});
}

void SharpScaler::scale(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], std::uint32_t* out, int pitch,
                        const Area& part) const {
  const int x0 = std::max(0, part.x);
  const int x1 = std::min(width_, part.x + part.w);
  const int y0 = std::max(0, part.y);
  const int y1 = std::min(height_, part.y + part.h);
  if (x0 >= x1 || y0 >= y1) return;
  const int span = x1 - x0;
  // Rows of one colour (most of them, in this show) scale to rows of one
  // colour, and need no work per pixel.
  int uniform[vga::kHeight];
  for (int y = 0; y < vga::kHeight; ++y) {
    const std::uint8_t* row = pixels.data() + y * vga::kWidth;
    const bool same = std::all_of(row + 1, row + vga::kWidth, [first = row[0]](std::uint8_t p) { return p == first; });
    uniform[y] = same ? row[0] : -1;
  }
  // Writes output columns x0 to x1 of a row made of one source row; `dst`
  // is the output column x0.
  const auto scale_row = [&](int source_row, std::uint32_t* dst) {
    if (uniform[source_row] >= 0) {
      std::fill_n(dst, span, colours[uniform[source_row]]);
      return;
    }
    const std::uint8_t* src = pixels.data() + source_row * vga::kWidth;
    for (auto c = columns_.begin() + x0; c != columns_.begin() + x1; ++c) {
      const std::uint32_t a = colours[src[c->first]];
      *dst++ = c->weight == 0 ? a : blend(a, colours[src[c->second]], c->weight);
    }
  };
  std::vector<std::uint32_t> below;
  int previous_plain = -1;  // the source row that the output row above shows alone
  for (int y = y0; y < y1; ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * pitch + x0;
    if (r.weight == 0) {
      if (r.first == previous_plain) {
        std::memcpy(dst, dst - pitch, static_cast<std::size_t>(span) * sizeof *dst);
      } else {
        scale_row(r.first, dst);
      }
      previous_plain = r.first;
      continue;
    }
    previous_plain = -1;
    if (uniform[r.first] >= 0 && uniform[r.second] >= 0) {
      std::fill_n(dst, span, blend(colours[uniform[r.first]], colours[uniform[r.second]], r.weight));
      continue;
    }
    below.resize(static_cast<std::size_t>(span));
    scale_row(r.first, dst);
    scale_row(r.second, below.data());
    for (int x = 0; x < span; ++x) dst[x] = blend(dst[x], below[static_cast<std::size_t>(x)], r.weight);
  }
}

namespace {

// The first and one past the last output pixel whose tap takes a share of
// source pixels `from` to `to` (one past the last); an empty range if none.
std::pair<int, int> taps_reaching(const std::vector<SharpScaler::Tap>& taps, int from, int to) {
  const auto reaches = [&](const SharpScaler::Tap& t) {
    return (t.first >= from && t.first < to) || (t.weight != 0 && t.second >= from && t.second < to);
  };
  int first = 0;
  const int n = static_cast<int>(taps.size());
  while (first < n && !reaches(taps[static_cast<std::size_t>(first)])) ++first;
  int last = n;
  while (last > first && !reaches(taps[static_cast<std::size_t>(last - 1)])) --last;
  return {first, last};
}

}  // namespace

Area SharpScaler::reach(const Area& source) const {
  const int x0 = std::max(0, source.x), x1 = std::min(vga::kWidth, source.x + source.w);
  const int y0 = std::max(0, source.y), y1 = std::min(vga::kHeight, source.y + source.h);
  if (x0 >= x1 || y0 >= y1) return {};
  const auto [left, right] = taps_reaching(columns_, x0, x1);
  const auto [top, bottom] = taps_reaching(rows_, y0, y1);
  if (left >= right || top >= bottom) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace window
