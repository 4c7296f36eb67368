// stored_png_test.cpp - the web build's PNG writer, read back by libpng:
// every bit depth it picks, rows that end inside a byte, an image that
// takes more than one stored block, and the images it refuses.
#include "stored_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

struct Decoded {
  int width = 0, height = 0, bit_depth = 0;
  std::vector<std::uint8_t> rgb;
};

// Through libpng's own checks: chunk CRCs, the zlib stream and its Adler-32.
Decoded decode(const std::vector<std::uint8_t>& file) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
  image.format = PNG_FORMAT_RGB;
  Decoded out{static_cast<int>(image.width), static_cast<int>(image.height), file.at(24), {}};
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr), 0) << image.message;
  return out;
}

stored_png::Image pattern(int width, int height, int colours) {
  stored_png::Image image{.width = width, .height = height, .palette = {}, .indices = {}};
  for (int c = 0; c < colours; ++c) {
    image.palette.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                             static_cast<std::uint8_t>(c * 7)});
  }
  for (int k = 0; k < width * height; ++k) image.indices.push_back(static_cast<std::uint8_t>((k * 5 + k / width) % colours));
  return image;
}

TEST(StoredPng, LibpngReadsBackEveryPixelAtTheLeastBitDepth) {
  struct Case {
    int width, height, colours, bit_depth;
  };
  const Case cases[] = {
      {1, 1, 1, 1},   {13, 7, 2, 1},   {13, 7, 3, 2},   {5, 3, 4, 2},     {9, 4, 5, 4},
      {11, 2, 16, 4}, {7, 7, 17, 8},   {30, 20, 256, 8},
      {300, 300, 256, 8},  // 90,300 bytes of scan lines: two stored blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours << " colours");
    const stored_png::Image image = pattern(c.width, c.height, c.colours);
    const Decoded decoded = decode(stored_png::encode(image));
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.bit_depth, c.bit_depth);
    ASSERT_EQ(decoded.rgb.size(), image.indices.size() * 3);
    for (std::size_t k = 0; k < image.indices.size(); ++k) {
      const stored_png::Rgb& expected = image.palette[image.indices[k]];
      ASSERT_EQ((stored_png::Rgb{decoded.rgb[3 * k], decoded.rgb[3 * k + 1], decoded.rgb[3 * k + 2]}), expected)
          << "pixel " << k;
    }
  }
}

TEST(StoredPng, RefusesImagesItCannotWrite) {
  stored_png::Image outside = pattern(4, 4, 2);
  outside.indices[5] = 2;
  stored_png::Image no_palette = pattern(4, 4, 1);
  no_palette.palette.clear();
  stored_png::Image too_many = pattern(4, 4, 256);
  too_many.palette.push_back({0, 0, 0});
  stored_png::Image short_of_pixels = pattern(4, 4, 2);
  short_of_pixels.indices.pop_back();
  stored_png::Image empty{.width = 0, .height = 4, .palette = {{0, 0, 0}}, .indices = {}};
  for (const stored_png::Image* image : {&outside, &no_palette, &too_many, &short_of_pixels, &empty}) {
    EXPECT_THROW(stored_png::encode(*image), std::invalid_argument);
  }
}

}  // namespace
