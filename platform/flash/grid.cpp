// grid.cpp - cells of a picture in linear light, summed again only where
// the picture changed.
#include "grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace flash {

namespace {

// Linear light of each 8-bit level in 1/65535ths, rounded.
const std::array<std::uint16_t, 256>& linear16() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (int k = 0; k < 256; ++k) {
      t[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(
          std::lround(linear_of_srgb8(static_cast<std::uint8_t>(k)) * 65535.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

void Grid::lay_out(int width, int height) {
  width_ = width;
  height_ = height;
  columns_ = std::min(width, kMaxColumns);
  // Square cells: as many rows as the cells' width goes into the height.
  const std::int64_t rows = (static_cast<std::int64_t>(height) * columns_ + width / 2) / width;
  rows_ = static_cast<int>(std::clamp<std::int64_t>(rows, 1, height));
  column_edges_.resize(static_cast<std::size_t>(columns_) + 1);
  for (int k = 0; k <= columns_; ++k) {
    column_edges_[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<std::int64_t>(k) * width / columns_);
  }
  row_edges_.resize(static_cast<std::size_t>(rows_) + 1);
  for (int k = 0; k <= rows_; ++k) {
    row_edges_[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<std::int64_t>(k) * height / rows_);
  }
  column_of_x_.resize(static_cast<std::size_t>(width));
  for (int c = 0; c < columns_; ++c) {
    for (int x = column_edges_[static_cast<std::size_t>(c)]; x < column_edges_[static_cast<std::size_t>(c) + 1]; ++x) {
      column_of_x_[static_cast<std::size_t>(x)] = c;
    }
  }
  const std::size_t n = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  colours_.assign(n, 0);
  pixels_.resize(n);
  for (int r = 0; r < rows_; ++r) {
    const int h = row_edges_[static_cast<std::size_t>(r) + 1] - row_edges_[static_cast<std::size_t>(r)];
    for (int c = 0; c < columns_; ++c) {
      const int w = column_edges_[static_cast<std::size_t>(c) + 1] - column_edges_[static_cast<std::size_t>(c)];
      pixels_[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c)] =
          static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h);
    }
  }
  sums_.assign(static_cast<std::size_t>(columns_) * 3, 0);
  row_sums_.assign(static_cast<std::size_t>(columns_) * 3, 0);
  previous_.assign(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height), 0);
  have_previous_ = false;
  ++layouts_;
  cells_.layout = layouts_;
  cells_.colours = colours_;
  cells_.pixels = pixels_;
  cells_.total_pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

void Grid::sum_band(const RgbPicture& picture, int row, int first_column, int last_column) {
  const std::array<std::uint16_t, 256>& linear = linear16();
  const int left = column_edges_[static_cast<std::size_t>(first_column)];
  std::fill(sums_.begin() + first_column * 3, sums_.begin() + (last_column + 1) * 3, 0);
  const int top = row_edges_[static_cast<std::size_t>(row)], bottom = row_edges_[static_cast<std::size_t>(row) + 1];
  const int right = column_edges_[static_cast<std::size_t>(last_column) + 1];
  const std::size_t bytes = static_cast<std::size_t>(right - left) * 3;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* p = picture.data + y * picture.stride + left * 3;
    // A row that repeats the one above (a flat picture's every row but the
    // first) adds what that one added.
    const bool repeats = y > 0 && row_sums_row_ == y - 1 && row_sums_first_ <= first_column &&
                         row_sums_last_ >= last_column && std::memcmp(p, p - picture.stride, bytes) == 0;
    if (!repeats) {
      for (int c = first_column; c <= last_column; ++c) {
        // Pictures are mostly runs of one colour: a run is looked up once.
        const int width = column_edges_[static_cast<std::size_t>(c) + 1] - column_edges_[static_cast<std::size_t>(c)];
        std::uint64_t r = 0, g = 0, b = 0;
        for (int x = 0; x < width;) {
          const std::uint8_t pr = p[0], pg = p[1], pb = p[2];
          int run = 1;
          p += 3;
          while (x + run < width && p[0] == pr && p[1] == pg && p[2] == pb) {
            ++run;
            p += 3;
          }
          r += std::uint64_t{linear[pr]} * static_cast<std::uint64_t>(run);
          g += std::uint64_t{linear[pg]} * static_cast<std::uint64_t>(run);
          b += std::uint64_t{linear[pb]} * static_cast<std::uint64_t>(run);
          x += run;
        }
        std::uint64_t* row_sum = row_sums_.data() + c * 3;
        row_sum[0] = r;
        row_sum[1] = g;
        row_sum[2] = b;
      }
      row_sums_first_ = first_column;
      row_sums_last_ = last_column;
    }
    row_sums_row_ = y;
    for (int c = first_column; c <= last_column; ++c) {
      std::uint64_t* cell = sums_.data() + c * 3;
      const std::uint64_t* row_sum = row_sums_.data() + c * 3;
      cell[0] += row_sum[0];
      cell[1] += row_sum[1];
      cell[2] += row_sum[2];
    }
  }
  for (int c = first_column; c <= last_column; ++c) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
    const std::uint64_t n = pixels_[at];
    const std::uint64_t* sum = sums_.data() + c * 3;
    colours_[at] = cell_colour(static_cast<std::uint32_t>((sum[0] + n / 2) / n),
                               static_cast<std::uint32_t>((sum[1] + n / 2) / n),
                               static_cast<std::uint32_t>((sum[2] + n / 2) / n));
  }
}

const Cells& Grid::cells(const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.data == nullptr) {
    throw std::invalid_argument("flash::Grid: empty picture");
  }
  if (picture.width != width_ || picture.height != height_) lay_out(picture.width, picture.height);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
  changed_.clear();
  row_sums_row_ = -1;
  for (int r = 0; r < rows_; ++r) {
    // The bytes of the band that changed, from the first to the last.
    std::size_t low = row_bytes, high = 0;
    const int top = row_edges_[static_cast<std::size_t>(r)], bottom = row_edges_[static_cast<std::size_t>(r) + 1];
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* now = picture.data + y * picture.stride;
      std::uint8_t* before = previous_.data() + static_cast<std::size_t>(y) * row_bytes;
      if (have_previous_ && std::memcmp(now, before, row_bytes) == 0) continue;
      std::size_t first = 0, last = row_bytes;
      if (have_previous_) {
        while (now[first] == before[first]) ++first;
        while (now[last - 1] == before[last - 1]) --last;
      }
      low = std::min(low, first);
      high = std::max(high, last);
      std::memcpy(before, now, row_bytes);
    }
    if (low >= high) continue;
    const int first = column_of_x_[low / 3], last = column_of_x_[(high - 1) / 3];
    sum_band(picture, r, first, last);
    const auto at = static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(columns_);
    changed_.push_back({at + static_cast<std::uint32_t>(first), at + static_cast<std::uint32_t>(last) + 1});
  }
  have_previous_ = true;
  cells_.changed = changed_;
  return cells_;
}

}  // namespace flash
