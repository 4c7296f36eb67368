// png_file.h - a PNG file read back for the tests with libpng, whatever its
// colour type: its pixels as 8-bit RGB (palette and grey expanded, alpha
// dropped) and the pixel aspect it declares (pHYs). Link nomwyck2_test_png.
//
//   const PngPicture png = read_png(path);
//   ASSERT_TRUE(png.error.empty()) << png.error;
//   EXPECT_EQ(png.at(0, 0), (PngPicture::Rgb{255, 85, 85}));
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
  using Rgb = std::array<std::uint8_t, 3>;

  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row from the top
  // The pHYs chunk: pixels per unit across and down, and the unit
  // (PNG_RESOLUTION_UNKNOWN or _METER); unit -1 without the chunk.
  std::uint32_t x_per_unit = 0, y_per_unit = 0;
  int unit = -1;
  std::string error;  // why the file could not be read; empty when it was

  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

PngPicture read_png(const std::string& path);
