// adapter.h - the VGA adapter and video BIOS state that a host keeps in
// memory: frame buffer, DAC palette, and the video BIOS's display state
// (mode, text cursor, text rows, the attribute it reports) with the
// character services of mode 0x13.
//
// One thread (the program's) changes it; any thread may look at it through
// inspect() or copy_picture(), which see a consistent state.
//
//   vga::Adapter adapter;                 // or Adapter({.mode = 3, .rows = 50})
//   adapter.set_mode(0x13);
//   adapter.dac_write(0, 63, 0, 0);
//   adapter.inspect([](const vga::Screen& screen) { ... });
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "host.h"

namespace vga {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kFrameBytes = kWidth * kHeight;  // 64,000
inline constexpr int kCellSize = 8;
inline constexpr int kGridColumns = kWidth / kCellSize;  // 40
inline constexpr int kGridRows = kHeight / kCellSize;    // 25
inline constexpr std::uint8_t kModeGraphics = 0x13;

struct Rgb {
  std::uint8_t r, g, b;  // 6-bit levels, 0..63
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 256>;
using Pixels = std::array<std::uint8_t, kFrameBytes>;
// How many pixels of the frame buffer hold each palette index.
using IndexCounts = std::array<std::uint32_t, 256>;

// The palette every mode switch loads.
extern const Palette kDefaultPalette;

// A level as an 8-bit intensity: round(v * 255 / 63).
constexpr std::uint8_t level_to_8bit(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// What the screen looks like when the program starts.
struct StartupScreen {
  std::uint8_t mode = 3;          // 80 x 25 colour text
  std::uint8_t rows = 25;         // text rows of that mode
  std::uint8_t attribute = 0x07;  // under the cursor: light grey on black
};

// What the adapter shows: the frame buffer through the palette. `counts` and
// `pixel_version` are kept as the pixels change, so a reader can tell what
// is on screen, and whether it changed, without scanning the frame buffer.
struct Screen {
  Pixels pixels{};
  Palette palette{};
  IndexCounts counts{};
  // Advances with every change to the pixels; never the same for two
  // adapters, so a copy can tell whose pixels it holds.
  std::uint64_t pixel_version = 0;
};

class Adapter {
 public:
  explicit Adapter(StartupScreen screen = {});

  // Video BIOS function 0, for the standard modes 0 to 0x13: clears the
  // frame buffer, loads the default palette and homes the cursor. Only mode
  // 0x13 draws characters; the others are kept for what they report (the
  // mode number and its columns). Higher mode numbers change nothing but
  // the text rows, which every mode set makes 25.
  void set_mode(std::uint8_t mode);
  std::uint8_t mode() const;
  std::uint8_t columns() const;  // text columns of the current mode
  std::uint8_t rows_minus_one() const;
  // The attribute the BIOS reports under the cursor: the start-up screen's.
  std::uint8_t attribute_under_cursor() const { return attribute_; }

  void dac_write(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  void fill_words(std::uint16_t offset, std::uint16_t count, std::uint16_t value);

  host::Cursor cursor() const;
  void set_cursor(host::Cursor cursor);

  // Mode 0x13 character writer: all 64 pixels of the cell, set ones in
  // `attribute`, the others 0. The cell's address is computed as the BIOS
  // does (row * 2560 + column * 8), so columns past 39 land further on in
  // memory; whatever falls past the frame buffer is dropped.
  void write_char(std::uint8_t code, std::uint8_t attribute);
  // Mode 0x13 scroll of the character cells in the rectangle (clipped to the
  // 40 x 25 grid) by one text row, the freed row filled with `attribute`.
  void scroll_up(host::Cursor top_left, host::Cursor bottom_right, std::uint8_t attribute);

  template <class F>
  void inspect(F&& look) const {
    std::lock_guard lock(mutex_);
    look(static_cast<const Screen&>(screen_));
  }
  // Copies the screen unless its pixels are still those of `out`, whose
  // palette is always renewed. Cheap when nothing was drawn.
  void copy_screen(Screen& out) const;

 private:
  void store(int offset, std::uint8_t value);  // keeps counts and version true
  void reset_display();

  mutable std::mutex mutex_;
  Screen screen_;
  std::uint8_t mode_ = 3;
  host::Cursor cursor_{0, 0};
  std::uint8_t rows_minus_one_;
  const std::uint8_t attribute_;
};

}  // namespace vga
