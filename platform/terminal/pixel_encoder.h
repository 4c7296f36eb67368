// pixel_encoder.h - turns screens into the bytes that bring a terminal that
// draws pixels from the picture it shows to the next one, as FrameEncoder
// does for character cells. Sixel: only the bands of terminal rows whose
// pixels or colours changed are sent again (a palette change recolours
// only the rows that use the colours changed). Kitty graphics: the image is
// sent again whole under the same id, which replaces it in place (the
// packed images of plain screens are kept, for the flashes). A notice
// (set_notice) stands on the row below the picture.
//
//   term::PixelEncoder encoder(term::Graphics::sixel);
//   const term::PixelLayout at = term::pixel_layout_for(columns, rows, cell);
//   if (at.fits) write(tty, encoder.encode(screen, at, cell, columns, rows));
//   write(tty, encoder.finish());                       // at the end
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "graphics_probe.h"
#include "picture.h"
#include "sixel_encoder.h"
#include "vga/adapter.h"

namespace term {

class PixelEncoder {
 public:
  explicit PixelEncoder(Graphics protocol) : protocol_(protocol) {}

  // The bytes that show `screen` laid out `at` (which fits) on a terminal of
  // `columns` x `rows` cells of `cell`; empty when it already shows it.
  std::string encode(const vga::Screen& screen, const PixelLayout& at, CellPixels cell, int columns, int rows);

  // The terminal's screen is no longer known: the next encode draws all.
  void forget() {
    shown_ = false;
    notice_drawn_ = false;
  }

  // As FrameEncoder's.
  void set_notice(std::string text);
  bool notice_shown() const { return notice_drawn_; }
  std::string finish() const;
  int line_below() const { return line_below_; }

 private:
  void move_to(std::string& out, int row, int column) const;
  void put_notice(std::string& out, int row, int column);
  void append_kitty(std::string& out, const vga::Screen& screen);
  // The image as kitty takes it: RGB, zlib-packed, in base64; empty if it
  // cannot be packed.
  std::string pack_kitty(const vga::Screen& screen, const Colour (&colours)[256]) const;
  void append_kitty_command(std::string& out, const std::string& data) const;

  Graphics protocol_;
  bool shown_ = false;
  PixelLayout at_;
  CellPixels cell_;
  int columns_ = 0, rows_ = 0;
  vga::Pixels pixels_{};  // what the terminal shows
  vga::Palette palette_{};
  std::uint64_t pixel_version_ = 0;
  std::bitset<256> row_colours_[vga::kHeight];  // the colours each shown row uses

  // Kitty's packed images of screens of one colour, by size and colour: the
  // flash phases show a handful of them again and again.
  struct PackedPlain {
    int width, height;
    Colour colour;
    std::string data;
  };
  std::vector<PackedPlain> plain_;

  std::string notice_;
  bool notice_drawn_ = false;
  int notice_top_ = 0, notice_below_ = 0;
  int erase_from_ = 0, erase_to_ = 0;
  int line_below_ = 0;
};

}  // namespace term
