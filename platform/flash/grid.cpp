// grid.cpp - cells of a picture in linear light.
#include "grid.h"

#include <algorithm>
#include <stdexcept>

namespace flash {

// Sorts the pixels into a coarse grid and gives each cell's mean colour and share of the picture.
// The layout is worked out again only when the size changes, while the colour sums start afresh on
// each call. Levels are made linear before they are added, since sRGB levels are not proportional
// to light.
std::span<const Area> Grid::areas(const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.data == nullptr) {
    throw std::invalid_argument("flash::Grid: empty picture");
  }
  if (picture.width != width_ || picture.height != height_) {
    width_ = picture.width;
    height_ = picture.height;
    columns_ = std::min(width_, kMaxColumns);
    rows_ = std::min(height_, kMaxRows);
    column_of_x_.resize(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) {
      // Widened before the multiplication so that a large width cannot overflow int. At width 320,
      // x = 319 gives 319 * 160 / 320 = 159, the last column.
      column_of_x_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * columns_ / width_);
    }
    // Pixel counts at first, fractions after the division below. Cells can differ in size: width
    // 200 gives columns of one or two pixels.
    shares_.assign(static_cast<std::size_t>(columns_ * rows_), 0.0);
    for (int y = 0; y < height_; ++y) {
      const int row = static_cast<int>(static_cast<std::int64_t>(y) * rows_ / height_);
      for (int x = 0; x < width_; ++x) shares_[static_cast<std::size_t>(row * columns_ + column_of_x_[x])] += 1;
    }
    const double total = static_cast<double>(width_) * static_cast<double>(height_);
    for (double& share : shares_) share /= total;
    sums_.assign(shares_.size() * 3, 0.0);
    areas_.resize(shares_.size());
  }
  std::fill(sums_.begin(), sums_.end(), 0.0);
  for (int y = 0; y < height_; ++y) {
    const int row = static_cast<int>(static_cast<std::int64_t>(y) * rows_ / height_);
    double* cells = sums_.data() + static_cast<std::size_t>(row * columns_) * 3;
    const std::uint8_t* p = picture.data + y * picture.stride;
    for (int x = 0; x < width_; ++x, p += 3) {
      double* cell = cells + column_of_x_[static_cast<std::size_t>(x)] * 3;
      cell[0] += linear_of_srgb8(p[0]);
      cell[1] += linear_of_srgb8(p[1]);
      cell[2] += linear_of_srgb8(p[2]);
    }
  }
  const double total = static_cast<double>(width_) * static_cast<double>(height_);
  for (std::size_t c = 0; c < shares_.size(); ++c) {
    // The share turned back into a pixel count. It is never zero, as there are no more columns or
    // rows than pixels along that side.
    const double pixels = shares_[c] * total;
    const double* sum = sums_.data() + c * 3;
    areas_[c] = {static_cast<int>(c), shares_[c], sample_of_linear(sum[0] / pixels, sum[1] / pixels, sum[2] / pixels)};
  }
  return areas_;
}

}  // namespace flash
