// sixel_encoder.cpp - the enlarged picture's place, and its sixel bands.
#include "sixel_encoder.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace term {
namespace {

constexpr int kBand = 6;  // pixel rows in one sixel

void append_number(std::string& out, int n) { out += std::to_string(n); }

// A run of one sixel `count` columns long.
void append_run(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    append_number(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

PixelLayout pixel_layout_for(int columns, int rows, CellPixels cell) {
  if (!cell.known() || columns <= 0 || rows <= 1) return {};
  const long room_w = static_cast<long>(columns) * cell.width;
  const long room_h = static_cast<long>(rows - 1) * cell.height;  // a row kept below
  const int k = static_cast<int>(std::min({room_w / vga::kWidth, room_h / (vga::kWidth * 3 / 4), long{kLargestScale}}));
  if (k < 1) return {};
  PixelLayout at;
  at.fits = true;
  at.scale = k;
  at.width = vga::kWidth * k;
  at.height = vga::kWidth * 3 / 4 * k;
  const int used_columns = (at.width + cell.width - 1) / cell.width;
  at.rows = (at.height + cell.height - 1) / cell.height;
  at.left = (columns - used_columns) / 2;
  at.top = (rows - 1 - at.rows) / 2;
  return at;
}

void append_sixel(std::string& out, const vga::Pixels& pixels, const vga::Palette& palette, int k, int y0, int y1,
                  int x0, int x1) {
  const int width = vga::kWidth * k;
  if (x1 <= 0 || x1 > width) x1 = width;
  if (k < 1 || y1 <= y0 || x0 < 0 || x1 <= x0) return;
  // The picture's columns the image shows, the first and last perhaps in part.
  const int sx0 = x0 / k, sx1 = (x1 - 1) / k + 1;
  const auto shown_width = [&](int sx) { return std::min(x1, (sx + 1) * k) - std::max(x0, sx * k); };
  // Which colours the rows use, to define those registers alone.
  std::bitset<256> used;
  for (int s = source_row(y0, k); s <= source_row(y1 - 1, k); ++s) {
    const std::uint8_t* row = pixels.data() + s * vga::kWidth;
    for (int x = sx0; x < sx1; ++x) used.set(row[x]);
  }
  // 1:1 pixels; pixels left at 0 keep what is there (none is, here).
  out += "\x1bP9;1;0q\"1;1;";
  append_number(out, x1 - x0);
  out += ';';
  append_number(out, y1 - y0);
  for (int c = 0; c < 256; ++c) {
    if (!used.test(c)) continue;
    const vga::Rgb& level = palette[static_cast<std::size_t>(c)];
    out += '#';
    append_number(out, c);
    out += ";2;";
    append_number(out, level_percent(level.r));
    out += ';';
    append_number(out, level_percent(level.g));
    out += ';';
    append_number(out, level_percent(level.b));
  }
  std::array<std::uint8_t, vga::kWidth> mask{};
  for (int band = y0; band < y1; band += kBand) {
    const int rows = std::min(kBand, y1 - band);
    const std::uint8_t* source[kBand];
    std::bitset<256> in_band;
    for (int j = 0; j < rows; ++j) {
      source[j] = pixels.data() + source_row(band + j, k) * vga::kWidth;
      // Rows of one source row are alike: each looked at once.
      if (j > 0 && source[j] == source[j - 1]) continue;
      for (int x = sx0; x < sx1; ++x) in_band.set(source[j][x]);
    }
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (!in_band.test(c)) continue;
      for (int x = sx0; x < sx1; ++x) {
        std::uint8_t m = 0;
        for (int j = 0; j < rows; ++j) m |= static_cast<std::uint8_t>((source[j][x] == c) << j);
        mask[static_cast<std::size_t>(x)] = m;
      }
      // Columns after the last that has this colour need not be sent.
      int end = sx1;
      while (end > sx0 && mask[static_cast<std::size_t>(end - 1)] == 0) --end;
      if (!first) out += '$';
      first = false;
      out += '#';
      append_number(out, c);
      for (int x = sx0; x < end;) {
        int run = x + 1;
        int shown = shown_width(x);
        while (run < end && mask[static_cast<std::size_t>(run)] == mask[static_cast<std::size_t>(x)]) shown += shown_width(run++);
        append_run(out, static_cast<char>('?' + mask[static_cast<std::size_t>(x)]), shown);
        x = run;
      }
    }
    if (band + kBand < y1) out += '-';
  }
  out += "\x1b\\";
}

}  // namespace term
