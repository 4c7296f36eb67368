// picture_flatness.h - whether a frame is one colour, or one colour but
// for a small rectangle, so that the window can have the display server
// fill it rather than be sent every pixel.
//
// Most frames of the show are one colour (a flash) or one colour around a
// few captions. The judge looks at the pixels only when they change (by the
// screen's pixel version) and at the palette on every frame, so a flash
// behind captions costs it a look at the colours in use.
//
//   window::FlatnessJudge judge;
//   const window::Flatness f = judge.judge(screen, colours);
//   if (f.kind == window::Flatness::Kind::flat) fill(f.colour);
//   else if (f.kind == window::Flatness::Kind::flat_but_for) { fill(f.colour); draw(f.rest); }
//   else draw_everything();
#pragma once

#include <array>
#include <cstdint>

#include "picture_geometry.h"
#include "vga/adapter.h"

namespace window {

struct Flatness {
  enum class Kind {
    flat,          // every pixel is `colour`
    flat_but_for,  // every pixel outside `rest` is `colour`
    not_flat,      // too many pixels of other colours to be worth it
  };
  Kind kind = Kind::not_flat;
  std::uint32_t colour = 0;
  Area rest;  // in source pixels; empty unless flat_but_for
  friend bool operator==(const Flatness&, const Flatness&) = default;
};

class FlatnessJudge {
 public:
  // At most this share of the picture (a quarter of its pixels) may lie
  // outside the flat colour's part for the frame to count as flat but for it.
  static constexpr int kLargestRest = vga::kWidth * vga::kHeight / 4;

  // `screen` seen through `colours` (one 32-bit colour for each palette
  // index, in whatever layout): two indices of the same colour count as one.
  Flatness judge(const vga::Screen& screen, const std::uint32_t (&colours)[256]);

 private:
  // What the pixels alone say: their most common index, where the others
  // lie, and which indices are in use.
  void look_at_pixels(const vga::Pixels& pixels);

  bool have_pixels_ = false;
  std::uint64_t pixel_version_ = 0;
  int background_ = 0;
  Area others_;  // where the pixels of other indices than background_ lie
  std::array<bool, 256> used_{};
};

}  // namespace window
