// box_shrink.cpp - block sums: rows added into column sums, then columns.
#include "box_shrink.h"

#include <stdexcept>

namespace {

// Kept apart so that the compiler sees two arrays that cannot overlap, and
// adds many columns at once.
void add_row(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, int width) {
  for (int x = 0; x < width; ++x) sums[x] = static_cast<std::uint16_t>(sums[x] + row[x]);
}

void set_row(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, int width) {
  for (int x = 0; x < width; ++x) sums[x] = row[x];
}

}  // namespace

void BoxShrink::setup(int width, int height, int out_width, int out_height) {
  if (out_width <= 0 || out_height <= 0 || out_width > width || out_height > height ||
      (height + out_height - 1) / out_height > 256) {
    throw std::invalid_argument("BoxShrink: sizes out of range");
  }
  width_ = width;
  height_ = height;
  out_width_ = out_width;
  out_height_ = out_height;
  column_edges_.resize(static_cast<std::size_t>(out_width) + 1);
  for (int k = 0; k <= out_width; ++k) {
    column_edges_[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<std::int64_t>(k) * width / out_width);
  }
  row_edges_.resize(static_cast<std::size_t>(out_height) + 1);
  for (int k = 0; k <= out_height; ++k) {
    row_edges_[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<std::int64_t>(k) * height / out_height);
  }
  column_sums_.assign(static_cast<std::size_t>(width), 0);
}

void BoxShrink::run(const std::uint8_t* src, std::ptrdiff_t src_stride, std::uint8_t* dst, std::ptrdiff_t dst_stride) {
  std::uint16_t* sums = column_sums_.data();
  for (int oy = 0; oy < out_height_; ++oy) {
    const int top = row_edges_[static_cast<std::size_t>(oy)], bottom = row_edges_[static_cast<std::size_t>(oy) + 1];
    set_row(sums, src + top * src_stride, width_);
    for (int y = top + 1; y < bottom; ++y) add_row(sums, src + y * src_stride, width_);
    const unsigned rows = static_cast<unsigned>(bottom - top);
    std::uint8_t* out = dst + oy * dst_stride;
    for (int ox = 0; ox < out_width_; ++ox) {
      const int left = column_edges_[static_cast<std::size_t>(ox)], right = column_edges_[static_cast<std::size_t>(ox) + 1];
      unsigned sum = 0;
      for (int x = left; x < right; ++x) sum += sums[x];
      const unsigned count = rows * static_cast<unsigned>(right - left);
      out[ox] = static_cast<std::uint8_t>((sum + count / 2) / count);
    }
  }
}
