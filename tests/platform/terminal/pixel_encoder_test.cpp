// pixel_encoder_test.cpp - the picture's own pixels on a terminal: where it
// goes at which scale, the sixel images read back pixel for pixel, and
// only the rows that changed sent again.
#include "terminal/pixel_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "terminal/picture.h"
#include "terminal/sixel_encoder.h"

namespace {

using term::CellPixels;
using term::PixelLayout;

TEST(PixelLayout, TheLargestWholeScaleIn4By3CentredByCellsWithARowBelow) {
  struct Case {
    int columns, rows;
    CellPixels cell;
    PixelLayout at;
  };
  const Case cases[] = {
      // 720 x 572 pixels of room: 2 x (320 x 240).
      {120, 45, {6, 13}, {true, 2, 640, 480, 3, 6, 37}},
      // 1600 x 1200 at 5: each picture row 6 rows tall.
      {200, 61, {8, 20}, {true, 5, 1600, 1200, 0, 0, 60}},
      {80, 24, {10, 20}, {true, 1, 320, 240, 5, 24, 12}},
      // Wide enough, one row short of 240 pixels (the row below is kept).
      {80, 12, {10, 20}, {}},
      {30, 40, {10, 20}, {}},
      {80, 24, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::pixel_layout_for(c.columns, c.rows, c.cell), c.at) << c.columns << "x" << c.rows;
  }
}

// A sixel image read back: its size and each pixel's colour register (-1
// where none was set), and the registers' colours in percent.
struct Sixel {
  int width = 0, height = 0;
  std::vector<int> pixels;
  std::map<int, std::array<int, 3>> registers;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Reads the images in `bytes`, in order.
std::vector<Sixel> read_sixels(const std::string& bytes) {
  std::vector<Sixel> images;
  std::size_t i = 0;
  const auto number = [&] {
    int n = 0;
    while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i]))) n = n * 10 + (bytes[i++] - '0');
    return n;
  };
  while ((i = bytes.find("\x1bP", i)) != std::string::npos) {
    i = bytes.find('q', i) + 1;
    Sixel image;
    if (bytes[i] == '"') {
      ++i;
      number();
      ++i;
      number();
      ++i;
      image.width = number();
      ++i;
      image.height = number();
    }
    image.pixels.assign(static_cast<std::size_t>(image.width * image.height), -1);
    int x = 0, band = 0, colour = 0;
    while (i < bytes.size() && bytes[i] != '\x1b') {
      const char c = bytes[i];
      if (c == '#') {
        ++i;
        colour = number();
        if (bytes[i] == ';') {
          ++i;
          number();
          std::array<int, 3> rgb{};
          for (int& v : rgb) {
            ++i;
            v = number();
          }
          image.registers[colour] = rgb;
        }
        continue;
      }
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number();
      }
      const char s = bytes[i++];
      if (s == '$') {
        x = 0;
      } else if (s == '-') {
        x = 0;
        band += 6;
      } else if (s >= '?' && s <= '~') {
        for (int r = 0; r < repeat; ++r, ++x) {
          for (int j = 0; j < 6; ++j) {
            if (((s - '?') >> j & 1) != 0 && x < image.width && band + j < image.height) {
              image.pixels[static_cast<std::size_t>((band + j) * image.width + x)] = colour;
            }
          }
        }
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

// A caption screen: colour 0 all over, a word in colour 1 on rows 16-23,
// and a dot of colour 7.
vga::Screen caption_screen() {
  vga::Screen screen;
  screen.palette = vga::kDefaultPalette;
  screen.palette[1] = {63, 0, 21};
  for (int y = 16; y < 24; ++y) {
    for (int x = 40; x < 100; ++x) screen.pixels[static_cast<std::size_t>(y * vga::kWidth + x)] = (x + y) % 3 == 0 ? 1 : 0;
  }
  screen.pixels[150 * vga::kWidth + 319] = 7;
  screen.pixel_version = 1;
  return screen;
}

TEST(Sixel, EachPixelIsAWholeBlockOfItsColourAtEveryScale) {
  const vga::Screen screen = caption_screen();
  for (const int k : {1, 2, 3, 5}) {
    std::string out;
    term::append_sixel(out, screen.pixels, screen.palette, k, 0, 240 * k);
    const std::vector<Sixel> images = read_sixels(out);
    ASSERT_EQ(images.size(), 1u);
    const Sixel& image = images[0];
    ASSERT_EQ(image.width, 320 * k);
    ASSERT_EQ(image.height, 240 * k);
    int mismatches = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int want = screen.pixels[static_cast<std::size_t>(term::source_row(y, k) * vga::kWidth + x / k)];
        mismatches += image.at(x, y) != want;
      }
    }
    EXPECT_EQ(mismatches, 0) << "scale " << k;
    // Each picture row a whole number of rows tall: 6k/5 on average.
    std::vector<int> tall(vga::kHeight, 0);
    for (int y = 0; y < image.height; ++y) ++tall[static_cast<std::size_t>(term::source_row(y, k))];
    for (int s = 0; s < vga::kHeight; ++s) EXPECT_TRUE(tall[s] == 6 * k / 5 || tall[s] == (6 * k + 4) / 5) << s;
    // The registers of the colours used, and no others.
    ASSERT_EQ(image.registers.size(), 3u) << "scale " << k;
    EXPECT_EQ(image.registers.at(1), (std::array<int, 3>{100, 0, 33}));
    EXPECT_EQ(image.registers.at(7), (std::array<int, 3>{67, 67, 67}));
  }
}

TEST(Sixel, AScreenOfOneColourIsAFewHundredBytes) {
  vga::Screen screen;
  screen.palette[0] = {53, 4, 63};
  std::string out;
  term::append_sixel(out, screen.pixels, screen.palette, 1, 0, 240);
  EXPECT_LT(out.size(), 400u);
  std::string at_three;
  term::append_sixel(at_three, screen.pixels, screen.palette, 3, 0, 720);
  EXPECT_LT(at_three.size(), 1200u);
}

// Which terminal rows an encoding draws sixels at, in order.
std::vector<int> sixel_rows(const std::string& bytes) {
  std::vector<int> rows;
  for (std::size_t i = 0; (i = bytes.find("\x1bP", i)) != std::string::npos; ++i) {
    const std::size_t move = bytes.rfind("\x1b[", i);
    rows.push_back(std::stoi(bytes.substr(move + 2)) - 1);
  }
  return rows;
}

TEST(PixelEncoder, SendsOnlyTheRowsWhosePixelsOrColoursChanged) {
  const CellPixels cell{6, 13};
  const PixelLayout at = term::pixel_layout_for(120, 45, cell);  // scale 2, top row 3
  term::PixelEncoder encoder(term::Graphics::sixel);
  vga::Screen screen = caption_screen();

  const std::string first = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(sixel_rows(first), std::vector<int>{3}) << "the whole picture at once";
  EXPECT_EQ(encoder.line_below(), 3 + 37 + 1);
  EXPECT_EQ(encoder.encode(screen, at, cell, 120, 45), "") << "nothing changed";

  // Colour 1 is on picture rows 16-23, image rows 39-57: terminal rows 3
  // and 4 of the picture.
  screen.palette[1] = {0, 63, 0};
  const std::string recoloured = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_EQ(sixel_rows(recoloured), std::vector<int>{3 + 3});
  const std::vector<Sixel> band = read_sixels(recoloured);
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(band[0].height, 2 * 13);
  EXPECT_EQ(band[0].registers.at(1), (std::array<int, 3>{0, 100, 0}));

  // One pixel on picture row 150 (image row 360, terminal row 27 of it).
  screen.pixels[150 * vga::kWidth + 3] = 9;
  ++screen.pixel_version;
  EXPECT_EQ(sixel_rows(encoder.encode(screen, at, cell, 120, 45)), std::vector<int>{3 + 27});

  // Colour 0 is everywhere: the whole picture again.
  screen.palette[0] = {63, 63, 0};
  EXPECT_EQ(sixel_rows(encoder.encode(screen, at, cell, 120, 45)), std::vector<int>{3});

  // A new size, or a terminal forgotten: all again, from a cleared screen.
  const PixelLayout larger = term::pixel_layout_for(200, 61, {8, 20});
  const std::string resized = encoder.encode(screen, larger, {8, 20}, 200, 61);
  EXPECT_NE(resized.find("\x1b[2J"), std::string::npos);
  ASSERT_EQ(read_sixels(resized).size(), 1u);
  EXPECT_EQ(read_sixels(resized)[0].width, 1600);
  encoder.forget();
  EXPECT_EQ(sixel_rows(encoder.encode(screen, larger, {8, 20}, 200, 61)), std::vector<int>{0});
}

TEST(PixelEncoder, TheNoticeStandsOnTheRowBelowThePicture) {
  const CellPixels cell{6, 13};
  const PixelLayout at = term::pixel_layout_for(120, 45, cell);
  term::PixelEncoder encoder(term::Graphics::sixel);
  const vga::Screen screen = caption_screen();
  encoder.encode(screen, at, cell, 120, 45);
  encoder.set_notice("nomwyck2: waiting");
  const std::string with_notice = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_NE(with_notice.find("\x1b[41;7Hnomwyck2: waiting"), std::string::npos) << with_notice;
  EXPECT_TRUE(encoder.notice_shown());
  EXPECT_TRUE(sixel_rows(with_notice).empty());
  EXPECT_EQ(encoder.line_below(), 42);
  encoder.set_notice("");
  const std::string without = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_NE(without.find("\x1b[41;1H\x1b[2K"), std::string::npos) << without;
  EXPECT_EQ(encoder.finish(), "\x1b[0m\x1b[?25h\x1b[41;1H\x1b[2K");
}

// The RGB pixels of the kitty image commands in `bytes`, unpacked.
std::vector<unsigned char> kitty_pixels(const std::string& bytes) {
  std::string base64;
  for (std::size_t i = 0; (i = bytes.find("\x1b_G", i)) != std::string::npos;) {
    const std::size_t data = bytes.find(';', i) + 1;
    const std::size_t end = bytes.find("\x1b\\", data);
    base64 += bytes.substr(data, end - data);
    i = end;
  }
  std::string packed;
  unsigned bits = 0;
  int have = 0;
  for (char c : base64) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) break;
    bits = bits << 6 | static_cast<unsigned>(at - digits);
    have += 6;
    if (have >= 8) {
      have -= 8;
      packed += static_cast<char>((bits >> have) & 255);
    }
  }
  std::vector<unsigned char> rgb(640 * 480 * 3);
  uLongf size = rgb.size();
  if (uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK) return {};
  rgb.resize(size);
  return rgb;
}

TEST(PixelEncoder, KittyReplacesTheImageInPlace) {
  const CellPixels cell{6, 13};
  const PixelLayout at = term::pixel_layout_for(120, 45, cell);
  term::PixelEncoder encoder(term::Graphics::kitty);
  vga::Screen screen = caption_screen();
  const std::string first = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_NE(first.find("\x1b[4;7H\x1b_Ga=T,f=24,o=z,q=2,C=1,i=1,p=1,s=640,v=480,m="), std::string::npos);
  // Each pixel a whole block of its colour, as in sixel.
  const std::vector<unsigned char> rgb = kitty_pixels(first);
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const term::Colour want =
          vga::to_rgb8(screen.palette[screen.pixels[static_cast<std::size_t>(term::source_row(y, 2) * 320 + x / 2)]]);
      const unsigned char* got = &rgb[static_cast<std::size_t>((y * 640 + x) * 3)];
      wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
    }
  }
  EXPECT_EQ(wrong, 0);

  screen.palette[0] = {1, 2, 3};
  const std::string next = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos) << "no clearing: the image is replaced";
  EXPECT_NE(next.find("i=1,p=1"), std::string::npos);
  EXPECT_EQ(encoder.encode(screen, at, cell, 120, 45), "");

  // Screens of one colour, as in the flashes: each packed once, the same
  // bytes when it comes back.
  vga::Screen plain;
  plain.pixel_version = 2;
  plain.palette[0] = {63, 0, 0};
  const std::string red = encoder.encode(plain, at, cell, 120, 45);
  plain.palette[0] = {0, 0, 63};
  const std::string blue = encoder.encode(plain, at, cell, 120, 45);
  plain.palette[0] = {63, 0, 0};
  EXPECT_EQ(encoder.encode(plain, at, cell, 120, 45), red);
  const std::vector<unsigned char> blue_rgb = kitty_pixels(blue);
  ASSERT_EQ(blue_rgb.size(), 640u * 480u * 3u);
  EXPECT_EQ(blue_rgb[0], 0);
  EXPECT_EQ(blue_rgb[2], 255);
  EXPECT_EQ(blue_rgb[blue_rgb.size() - 1], 255);
}

}  // namespace
