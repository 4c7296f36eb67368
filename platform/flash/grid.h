// grid.h - a picture of 8-bit sRGB pixels as the flash analysis's cells:
// squares of at most 1/600 of the picture's width (0.05 degrees on a screen
// 30 degrees wide, the field the guidance assumes), each the mean of its
// pixels in linear light. A pattern of squares or stripes of 0.1 degrees or
// more, wherever it lies, has whole cells inside its parts, so its flashing
// cannot cancel within a cell; only a finer pattern, which the guidance
// exempts, reaches the analysis as the mean light it gives. Pictures up to
// 600 pixels wide are analysed pixel by pixel.
//
//   flash::Grid grid;
//   analyser.add(start, grid.cells({width, height, stride, data}));  // RGB24 rows
//
// Rows that did not change since the last picture are not summed again, so
// a still picture costs a comparison of its bytes. A picture whose rows are
// all one row (stride 0, as a decoder hands out a picture of one colour) is
// summed a row at a time, and one its giver knows to repeat the last
// (`unchanged`) costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cells.h"

namespace flash {

struct RgbPicture {
  int width = 0, height = 0;
  std::ptrdiff_t stride = 0;         // bytes from one row to the next; 0: every row is the first
  const std::uint8_t* data = nullptr;  // rows of R, G, B bytes
  bool unchanged = false;  // the giver knows these are the pixels of the picture before
  int same_top = 0, same_bottom = 0;  // and so are as many rows at the top and at the bottom
};

class Grid {
 public:
  static constexpr int kMaxColumns = 600;

  // The cells of `picture`, valid until the next call. The picture's size
  // may change between calls; the cells then change too.
  const Cells& cells(const RgbPicture& picture);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  void lay_out(int width, int height);
  void sum_band(const RgbPicture& picture, int row, int first_column, int last_column);
  void repeat_row(const RgbPicture& picture);

  int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
  std::uint64_t layouts_ = 0;
  std::vector<int> column_edges_, row_edges_;  // columns_ + 1 and rows_ + 1 pixel edges
  std::vector<int> column_of_x_;
  std::vector<std::uint64_t> colours_;
  std::vector<std::uint32_t> pixels_;
  std::vector<double> inverses_;  // 1 / pixels_
  std::vector<std::uint64_t> sums_;      // r, g, b of the cells of one band
  std::vector<std::uint64_t> row_sums_;  // and of one row of them
  int row_sums_row_ = -1, row_sums_first_ = 0, row_sums_last_ = -1;  // which row and cells row_sums_ holds
  std::vector<std::uint8_t> previous_;  // the last picture's rows, packed
  std::vector<CellSpan> changed_;
  bool have_previous_ = false;  // previous_ holds the last picture
  bool have_cells_ = false;     // colours_ are those of the last picture
  Cells cells_;
};

}  // namespace flash
