// adapter.cpp - the in-memory VGA adapter and video BIOS display state.
#include "adapter.h"

#include <algorithm>
#include <atomic>

#include "font/font8x8.h"
#include "screen_change.h"

namespace vga {
namespace {

// Each adapter counts its pixel versions from a base of its own.
std::atomic<std::uint64_t> g_adapters{0};
// The bits below the adapter's number leave each adapter 2^40 pixel changes before its versions
// would run into the next one's range.
constexpr int kVersionBits = 40;

}  // namespace

Adapter::Adapter(StartupScreen screen)
    : rows_minus_one_(static_cast<std::uint8_t>(screen.rows - 1)), attribute_(screen.attribute) {
  std::lock_guard lock(mutex_);
  // Numbering from 1 keeps an adapter's versions off 0, the version of a default Screen. With 0
  // here, a copy into a fresh Screen could pass for up to date and keep its empty counts.
  screen_.pixel_version = (g_adapters.fetch_add(1) + 1) << kVersionBits;
  // A start-up mode above 0x13 is dropped, leaving mode_ at its initial 3.
  if (screen.mode <= kModeGraphics) mode_ = screen.mode;
  reset_display();
}

// The caller holds mutex_. The counts must go on summing to kFrameBytes, so clearing puts all
// 64,000 pixels under index 0.
void Adapter::reset_display() {
  screen_.pixels.fill(0);
  screen_.counts.fill(0);
  screen_.counts[0] = kFrameBytes;
  ++screen_.pixel_version;
  screen_.palette = kDefaultPalette;
  cursor_ = {0, 0};
}

void Adapter::set_mode(std::uint8_t mode) {
  std::lock_guard lock(mutex_);
  // Set before the mode check, so that a rejected mode number still resets the text rows.
  rows_minus_one_ = 24;
  if (mode > kModeGraphics) return;  // not a mode of this adapter
  mode_ = mode;
  reset_display();
}

std::uint8_t Adapter::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

std::uint8_t Adapter::rows_minus_one() const {
  std::lock_guard lock(mutex_);
  return rows_minus_one_;
}

std::uint8_t Adapter::columns() const {
  std::lock_guard lock(mutex_);
  switch (mode_) {
    case 0x00: case 0x01: case 0x04: case 0x05: case 0x0D: case kModeGraphics:
      return 40;
    default:
      return 80;
  }
}

void Adapter::dac_write(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::lock_guard lock(mutex_);
  // Only the low six bits count: 64 is stored as 0. The pixel version stays put, since readers
  // compare or copy the palette separately.
  screen_.palette[index] = {static_cast<std::uint8_t>(r & 0x3F), static_cast<std::uint8_t>(g & 0x3F),
                     static_cast<std::uint8_t>(b & 0x3F)};
}

// The caller holds mutex_. Storing the value already there leaves the version alone, so redrawing
// identical pixels does not cause a new copy.
void Adapter::store(int offset, std::uint8_t value) {
  if (offset < 0 || offset >= kFrameBytes) return;
  std::uint8_t& pixel = screen_.pixels[offset];
  if (pixel == value) return;
  --screen_.counts[pixel];
  ++screen_.counts[value];
  pixel = value;
  ++screen_.pixel_version;
}

// The low byte goes first: 0x1234 at offset 0 makes pixel 0 0x34 and pixel 1 0x12. Addresses are
// computed as int, so a long run does not wrap to the start; store() drops what lies past the
// frame.
void Adapter::fill_words(std::uint16_t offset, std::uint16_t count, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  // Clearing the whole frame takes one version step instead of a check per pixel.
  if (low == 0 && high == 0 && offset == 0 && count >= kFrameBytes / 2) {
    screen_.pixels.fill(0);
    screen_.counts.fill(0);
    screen_.counts[0] = kFrameBytes;
    ++screen_.pixel_version;
    return;
  }
  for (int word = 0; word < count; ++word) {
    const int at = offset + 2 * word;
    store(at, low);
    store(at + 1, high);
  }
}

host::Cursor Adapter::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void Adapter::set_cursor(host::Cursor cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = cursor;
}

void Adapter::write_char(std::uint8_t code, std::uint8_t attribute) {
  std::lock_guard lock(mutex_);
  if (mode_ != kModeGraphics) return;  // text modes are not shown by this adapter
  // Row 1, column 2 starts at 1 * 2560 + 2 * 8 = 2576.
  const int cell = cursor_.row * kWidth * kCellSize + cursor_.column * kCellSize;
  for (int y = 0; y < kCellSize; ++y) {
    const unsigned char bits = font8x8[code][y];
    for (int x = 0; x < kCellSize; ++x) {
      // Bit 7 is the leftmost pixel.
      const bool set = (bits & (0x80 >> x)) != 0;
      store(cell + y * kWidth + x, set ? attribute : 0);
    }
  }
}

void Adapter::scroll_up(host::Cursor top_left, host::Cursor bottom_right, std::uint8_t attribute) {
  std::lock_guard lock(mutex_);
  if (mode_ != kModeGraphics) return;
  const int top = top_left.row;
  const int bottom = std::min<int>(bottom_right.row, kGridRows - 1);
  const int left = top_left.column;
  const int right = std::min<int>(bottom_right.column, kGridColumns - 1);
  if (top > bottom || left > right) return;
  const int x0 = left * kCellSize;
  const int x1 = (right + 1) * kCellSize;
  // Going downwards, each line is read from eight lines below before being overwritten itself. The
  // last text row takes the fill instead, so with bottom at 24 the furthest line read is 199.
  for (int y = top * kCellSize; y < (bottom + 1) * kCellSize; ++y) {
    const bool freed = y >= bottom * kCellSize;
    for (int x = x0; x < x1; ++x) {
      store(y * kWidth + x, freed ? attribute : screen_.pixels[(y + kCellSize) * kWidth + x]);
    }
  }
}

void Adapter::copy_screen(Screen& out) const {
  std::lock_guard lock(mutex_);
  // Qualified because the member's own name hides the free function.
  vga::copy_screen(screen_, out);
}

}  // namespace vga
