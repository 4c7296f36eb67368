// pixel_encoder.h - turns screens into the bytes that bring a terminal that
// draws pixels from the picture it shows to the next one, as FrameEncoder
// does for character cells. Sixel: only the bands of terminal rows whose
// pixels or colours changed are sent again (a palette change recolours
// only the rows that use the colours changed). Kitty graphics: the image is
// sent again whole under the same id, which replaces it in place. A screen
// of one colour, or of one colour but for a caption, is drawn the cheap
// way in both: the cells it covers whole and that show only that colour
// are erased in it as a 24-bit background, and pixels go only to the cells
// at the picture's edges that it covers in part and to those that show the
// caption. A notice (set_notice) stands on the row below the picture.
//
//   term::PixelEncoder encoder(term::Graphics::sixel);
//   const term::PixelLayout at = term::pixel_layout_for(columns, rows, cell);
//   if (at.fits) write(tty, encoder.encode(screen, at, cell, columns, rows));
//   write(tty, encoder.finish());                       // at the end
#pragma once

#include <array>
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
  // A rectangle of the image, in whole cells (the last row and column
  // perhaps in part).
  struct CellRect {
    int row, column, rows, columns;
  };
  // Cells shown as erased in a colour (0xRRGGBB), as pixels, or not known.
  static constexpr std::uint32_t kShownPixels = 0xFFFFFFFFu;
  static constexpr std::uint32_t kShownUnknown = 0xFFFFFFFEu;

  // Which of the image's cells need pixels: those it covers in part and
  // those not all of one colour with most of the screen; false when the
  // screen is not of one colour but for a few cells. `background` is that
  // colour as the terminal shows it.
  bool flat_cells(const vga::Screen& screen, std::vector<bool>& need, std::uint32_t& background);
  // The rectangles that cover the cells in `send`, few and small.
  std::vector<CellRect> rects_of(const std::vector<bool>& send) const;
  void erase_cells(std::string& out, const std::vector<bool>& erase, std::uint32_t background);
  void append_pixels(std::string& out, const vga::Screen& screen, const CellRect& rect, int kitty_id);
  // A rectangle of the image as kitty takes it: RGB, zlib-packed, in
  // base64; empty if it cannot be packed.
  std::string pack_kitty(const vga::Screen& screen, int x0, int y0, int width, int height) const;
  void append_kitty_command(std::string& out, const std::string& data, int id, int width, int height) const;
  void delete_kitty(std::string& out, int id) const;
  int image_columns() const { return (at_.width + cell_.width - 1) / cell_.width; }

  Graphics protocol_;
  bool shown_ = false;
  PixelLayout at_;
  CellPixels cell_;
  int columns_ = 0, rows_ = 0;
  vga::Pixels pixels_{};  // what the terminal shows
  vga::Palette palette_{};
  std::uint64_t pixel_version_ = 0;
  std::bitset<256> row_colours_[vga::kHeight];  // the colours each shown row uses
  std::array<int, 256> rows_with_{};             // how many shown rows use each colour
  std::vector<std::uint16_t> other_;             // flat_cells' counts, kept for the next frame
  std::vector<std::uint32_t> cells_shown_;       // the image's cells, row by row: kShown* or a colour
  bool kitty_whole_ = false;  // the whole image is placed
  int kitty_pieces_ = 0;      // the pieces placed, under the ids after the whole image's

  std::string notice_;
  bool notice_drawn_ = false;
  int notice_top_ = 0, notice_below_ = 0;
  int erase_from_ = 0, erase_to_ = 0;
  int line_below_ = 0;
};

}  // namespace term
