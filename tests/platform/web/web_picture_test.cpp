// web_picture_test.cpp - the page's picture: the palette as 8-bit RGBA,
// drawn only when the screen changed.
#include <gtest/gtest.h>

#include <cstring>

#include "vga/adapter.h"
#include "web/web_machine.h"

namespace {

TEST(WebPicture, DrawsThePaletteAsEightBitRgbaOnlyWhenTheScreenChanged) {
  vga::Adapter adapter;
  adapter.set_mode(vga::kModeGraphics);
  adapter.dac_write(0, 53, 4, 63);
  adapter.dac_write(7, 63, 63, 63);
  adapter.fill_words(0, 1, 0x0700);  // pixel 0 in entry 0, pixel 1 in entry 7
  vga::Screen screen;
  adapter.copy_screen(screen);
  web::Picture picture;
  ASSERT_TRUE(picture.update(screen));
  const std::uint8_t expected[8] = {215, 16, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(picture.rgba(), expected, sizeof expected), 0);
  EXPECT_FALSE(picture.update(screen)) << "the same screen is not drawn twice";
  picture.forget();
  EXPECT_TRUE(picture.update(screen));
  adapter.dac_write(7, 0, 0, 0);
  adapter.copy_screen(screen);
  EXPECT_TRUE(picture.update(screen)) << "a palette change is a change";
}

}  // namespace
