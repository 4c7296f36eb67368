// picture_geometry.h - where the 320x200 picture goes in a window, and how
// it is scaled there sharply.
//
// On the VGA the picture fills a 4:3 screen, so each pixel is 1.2 times as
// tall as wide. In a window of any size it fills the largest centred 4:3
// area, letterboxed in black. To scale by a fraction without blur and
// without rows of uneven height, it is first enlarged by whole numbers with
// nearest-neighbour (to at least the area's size), then scaled linearly to
// the area: only the seams between source pixels are blended, each over at
// most one output pixel.
//
//   window::Area area = window::picture_area(1920, 1080);   // {240, 0, 1440, 1080}
//   window::Factors f = window::prescale_factors(area);     // {5, 6}
//   window::SharpScaler scaler(area.w, area.h);             // the same scaling on the CPU
//   scaler.scale(pixels, colours, out, pitch_in_pixels);
//   window::Area part = scaler.reach({72, 16, 184, 40});       // the output those source pixels touch
//   scaler.scale(pixels, colours, out, pitch_in_pixels, part); // only that part, the same pixels
#pragma once

#include <cstdint>
#include <vector>

#include "vga/adapter.h"

namespace window {

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

struct Factors {
  int x = 1, y = 1;
  friend bool operator==(const Factors&, const Factors&) = default;
};

// The picture's 4:3 area in an output of `width` x `height` pixels.
Area picture_area(int width, int height);

// The whole-number enlargement that reaches the area: the smallest one that
// is at least as large in each direction.
Factors prescale_factors(const Area& area);

// The window's size when it opens on a desktop whose usable part is
// `width` x `height`: a whole multiple of 320x240 that leaves room for the
// desktop around it, or the largest 4:3 size that fits on a small desktop.
Area default_window_size(int width, int height);

// The sharp scaling on the CPU, for presenting where there is no GPU:
// the same result as the nearest-neighbour enlargement followed by linear
// filtering, computed directly into 32-bit pixels.
class SharpScaler {
 public:
  SharpScaler(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Writes the picture, each palette index through `colours` (32-bit pixels
  // in the output's format, channels of 8 bits), into `out`, whose rows are
  // `pitch` pixels apart.
  void scale(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], std::uint32_t* out,
             int pitch) const;
  // The same, but only the output pixels within `part` (in output pixels,
  // `out` still the output's top left), each the same as scale() makes it.
  void scale(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], std::uint32_t* out, int pitch,
             const Area& part) const;

  // The output pixels that the source pixels within `source` (in source
  // pixels) have a share in: the output outside it is made of the other
  // source pixels alone. Empty for an empty `source`.
  Area reach(const Area& source) const;

  // One output column or row: a blend of two neighbouring source columns
  // or rows, `weight` (0-256) of the second.
  struct Tap {
    int first;
    int second;
    int weight;
  };
  const std::vector<Tap>& columns() const { return columns_; }
  const std::vector<Tap>& rows() const { return rows_; }

 private:
  int width_;
  int height_;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
};

}  // namespace window
