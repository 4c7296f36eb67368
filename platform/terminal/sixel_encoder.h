// sixel_encoder.h - the picture's own pixels for a terminal that draws
// them: where the enlarged picture goes in the terminal, and the sixel
// image of a band of its rows.
//
// On the VGA the picture fills a 4:3 screen, each pixel 1.2 times as tall
// as wide. Here it is enlarged by the largest whole number k that fits: 320k
// columns by 240k rows, each pixel k columns wide and a whole number of rows
// tall (6k/5 on average: at k = 5, 6 rows each), k no more than
// kLargestScale, which bounds a frame's bytes on any screen. It starts at a cell's
// corner, centred by whole cells, with a row of the terminal left below it
// for the notice and the cursor, so that drawing the image never scrolls.
//
//   term::PixelLayout at = term::pixel_layout_for(columns, rows, cell);
//   std::string out;
//   term::append_sixel(out, screen.pixels, screen.palette, at.scale, 0, at.height);
#pragma once

#include <cstdint>
#include <string>

#include "graphics_probe.h"
#include "vga/adapter.h"

namespace term {

// 2560 x 1920: a 4K screen's height, near enough; more costs bytes, not
// clarity.
constexpr int kLargestScale = 8;

struct PixelLayout {
  bool fits = false;       // at least 320 x 240 pixels of room
  int scale = 0;           // k
  int width = 0, height = 0;  // the image, in pixels: 320k x 240k
  int top = 0, left = 0;   // 0-based terminal row and column of its corner
  int rows = 0;            // the terminal rows it covers, the last perhaps in part
  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};
PixelLayout pixel_layout_for(int columns, int rows, CellPixels cell);

// The picture's row shown on row `y` of the image at scale `k`.
inline int source_row(int y, int k) { return y * 5 / (6 * k); }

// A level (0-63) as a sixel colour's percentage.
inline int level_percent(std::uint8_t level) { return ((level & 63) * 100 + 31) / 63; }

// The 8-bit level a terminal shows for a sixel colour of that level: the
// percentage widened to 16 bits and its top byte kept, as xterm on X does.
// A cell's background set to this matches the sixel pixels beside it.
inline std::uint8_t sixel_level_shown(std::uint8_t level) {
  return static_cast<std::uint8_t>((level_percent(level) * 65535 / 100) >> 8);
}

// Appends a sixel image of rows [y0, y1) and columns [x0, x1) (all of them
// when x1 is 0) of the picture at scale `k`, every one of its pixels set,
// with colour registers (numbered as the palette) for the colours it uses
// only. The image goes at the cursor.
void append_sixel(std::string& out, const vga::Pixels& pixels, const vga::Palette& palette, int k, int y0, int y1,
                  int x0 = 0, int x1 = 0);

}  // namespace term
