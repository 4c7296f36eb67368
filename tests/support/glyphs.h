// glyphs.h - how many pixels a text lights when the character writer draws
// it, for tests that read a screen's per-index pixel counts.
//
//   EXPECT_EQ(screen.counts[0x0C], glyph_pixels("^C"));
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "font/font8x8.h"

inline std::uint32_t glyph_pixels(std::string_view text) {
  std::uint32_t n = 0;
  for (const char c : text) {
    for (const unsigned char row : font8x8[static_cast<unsigned char>(c)]) n += static_cast<std::uint32_t>(std::popcount(row));
  }
  return n;
}
