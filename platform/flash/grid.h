// grid.h - a picture of 8-bit sRGB pixels as the flash analysis's areas: a
// grid of at most 160 x 120 cells, each the mean colour of its pixels in
// linear light, with its share of the picture. A cell keeps its id from
// frame to frame, so a decoded video goes through the same regions as the
// adapter's screen (one region for each cell).
//
//   flash::Grid grid;
//   const auto areas = grid.areas({width, height, stride, data});  // RGB24 rows
//   analyser.add(start, areas);
//
// A cell averages its pixels, so a pattern finer than a cell (1/160 of the
// picture's width) that swaps its two colours shows as steady: what flashes
// is what flashes over an area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analyser.h"

namespace flash {

struct RgbPicture {
  int width = 0, height = 0;
  std::ptrdiff_t stride = 0;         // bytes from one row to the next
  const std::uint8_t* data = nullptr;  // rows of R, G, B bytes
};

class Grid {
 public:
  static constexpr int kMaxColumns = 160, kMaxRows = 120;

  // The areas of `picture`, valid until the next call. The picture's size
  // may change between calls; the cells then change too.
  std::span<const Area> areas(const RgbPicture& picture);

 private:
  int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
  std::vector<int> column_of_x_;
  std::vector<double> shares_;
  std::vector<double> sums_;  // r, g, b of each cell
  std::vector<Area> areas_;
};

}  // namespace flash
