// adapter.h - the VGA adapter and video BIOS state that a host keeps in
// memory: frame buffer, DAC palette, and the video BIOS's display state
// (mode, text cursor, text rows, the attribute it reports) with the
// character services of mode 0x13.
//
// One thread (the program's) changes it; any thread may look at it through
// inspect() or copy_screen(), which see a consistent state.
//
//   vga::Adapter adapter;                 // or Adapter({.mode = 3, .rows = 50})
//   adapter.set_mode(0x13);
//   adapter.dac_write(0, 63, 0, 0);
//   adapter.inspect([](const vga::Screen& screen) { ... });
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>

#include "host/host.h"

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

// A palette colour at 8 bits a channel, as every picture that leaves the
// machine shows it (window, page, terminal, PNG, video).
struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
constexpr Rgb8 to_rgb8(const Rgb& c) { return {level_to_8bit(c.r), level_to_8bit(c.g), level_to_8bit(c.b)}; }

// How a 32-bit colour holds its channels: as the number 0xAARRGGBB (SDL's
// ARGB8888, FFmpeg's PAL8 palette), or as red, green, blue and alpha bytes
// in memory, whatever the machine's byte order (a canvas's image data).
enum class Layout32 { argb_number, rgba_bytes };

// A palette colour as an opaque 32-bit colour.
constexpr std::uint32_t to_rgb32(const Rgb& c, Layout32 layout) {
  const Rgb8 e = to_rgb8(c);
  const std::uint32_t r = e.r, g = e.g, b = e.b, a = 0xFF;
  if (layout == Layout32::argb_number) return a << 24 | r << 16 | g << 8 | b;
  if constexpr (std::endian::native == std::endian::little) return a << 24 | b << 16 | g << 8 | r;
  return r << 24 | g << 16 | b << 8 | a;
}

// The whole palette so, by index.
constexpr std::array<std::uint32_t, 256> to_rgb32(const Palette& palette, Layout32 layout) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t k = 0; k < colours.size(); ++k) colours[k] = to_rgb32(palette[k], layout);
  return colours;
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
