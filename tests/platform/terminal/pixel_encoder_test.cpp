// pixel_encoder_test.cpp - the picture's own pixels on a terminal: where it
// goes at which scale, the sixel images read back pixel for pixel, and
// only the rows that changed sent again.
#include "terminal/pixel_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <sstream>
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

// A picture: colours 2-6 all over, no one of them the screen's colour, and
// the caption's word and dot on it.
vga::Screen picture_screen() {
  vga::Screen screen = caption_screen();
  for (int y = 0; y < vga::kHeight; ++y) {
    for (int x = 0; x < vga::kWidth; ++x) {
      std::uint8_t& p = screen.pixels[static_cast<std::size_t>(y * vga::kWidth + x)];
      if (p == 0) p = static_cast<std::uint8_t>(2 + (x / 3 + y) % 5);
    }
  }
  screen.pixel_version = 3;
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
  vga::Screen screen = picture_screen();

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

  // Colour 2 is everywhere: the whole picture again.
  screen.palette[2] = {63, 63, 0};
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

// A kitty image's payload: base64 of zlib-deflated RGB, at most `size` bytes
// once inflated; empty if it does not inflate.
std::vector<unsigned char> kitty_unpack(const std::string& base64, std::size_t size) {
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
  std::vector<unsigned char> rgb(size);
  uLongf got = rgb.size();
  if (uncompress(rgb.data(), &got, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK) return {};
  rgb.resize(got);
  return rgb;
}

// The RGB pixels of the kitty image commands in `bytes`, unpacked.
std::vector<unsigned char> kitty_pixels(const std::string& bytes) {
  std::string base64;
  for (std::size_t i = 0; (i = bytes.find("\x1b_G", i)) != std::string::npos;) {
    if (bytes.compare(i + 3, 3, "a=d") == 0) {
      ++i;
      continue;
    }
    const std::size_t data = bytes.find(';', i) + 1;
    const std::size_t end = bytes.find("\x1b\\", data);
    base64 += bytes.substr(data, end - data);
    i = end;
  }
  return kitty_unpack(base64, 640 * 480 * 3);
}

TEST(PixelEncoder, KittyReplacesTheImageInPlace) {
  const CellPixels cell{6, 13};
  const PixelLayout at = term::pixel_layout_for(120, 45, cell);
  term::PixelEncoder encoder(term::Graphics::kitty);
  vga::Screen screen = picture_screen();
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

  screen.palette[2] = {1, 2, 3};
  const std::string next = encoder.encode(screen, at, cell, 120, 45);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos) << "no clearing: the image is replaced";
  EXPECT_NE(next.find("i=1,p=1"), std::string::npos);
  EXPECT_EQ(encoder.encode(screen, at, cell, 120, 45), "");
}

// A terminal that draws pixels, as far as the encoder asks of one: cells
// with a background (the terminal's own until erased in a colour), sixel
// pixels over them that erasing the cells drops (as xterm does), and kitty
// placements over everything until deleted. What it shows is read back
// pixel by pixel.
class PixelScreen {
 public:
  static constexpr std::uint32_t kOwnBackground = 0xFFFFFFu;

  PixelScreen(int columns, int rows, CellPixels cell)
      : columns_(columns), rows_(rows), cell_(cell),
        cells_(static_cast<std::size_t>(columns * rows), kOwnBackground),
        sixels_(static_cast<std::size_t>(columns * cell.width * rows * cell.height), -1) {}

  int width() const { return columns_ * cell_.width; }
  int height() const { return rows_ * cell_.height; }

  std::uint32_t at(int x, int y) const {
    for (auto p = placements_.rbegin(); p != placements_.rend(); ++p) {
      const Placement& k = p->second;
      if (x >= k.x && x < k.x + k.width && y >= k.y && y < k.y + k.height) {
        const unsigned char* c = &k.rgb[static_cast<std::size_t>(((y - k.y) * k.width + x - k.x) * 3)];
        return std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
      }
    }
    const std::int64_t sixel = sixels_[static_cast<std::size_t>(y * width() + x)];
    if (sixel >= 0) return static_cast<std::uint32_t>(sixel);
    return cells_[static_cast<std::size_t>((y / cell_.height) * columns_ + x / cell_.width)];
  }

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes.compare(i, 2, "\x1b[") == 0) {
        std::size_t end = i + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (bytes.compare(i, 2, "\x1bP") == 0 || bytes.compare(i, 3, "\x1b_G") == 0) {
        const std::size_t end = bytes.find("\x1b\\", i);
        if (bytes[i + 1] == 'P') {
          sixel(bytes.substr(i, end + 2 - i));
        } else {
          kitty(bytes.substr(i + 3, end - i - 3));
        }
        i = end + 2;
      } else {
        ++i;  // the notice's text, below the picture
      }
    }
  }

 private:
  struct Placement {
    int x, y, width, height;
    std::vector<unsigned char> rgb;
  };

  void erase(int row, int from, int to) {
    for (int c = from; c < to && c < columns_; ++c) {
      cells_[static_cast<std::size_t>(row * columns_ + c)] = background_;
      for (int y = row * cell_.height; y < (row + 1) * cell_.height; ++y) {
        for (int x = c * cell_.width; x < (c + 1) * cell_.width; ++x) sixels_[static_cast<std::size_t>(y * width() + x)] = -1;
      }
    }
  }

  void control(const std::string& params, char final) {
    std::vector<int> n;
    std::stringstream in(params);
    for (std::string part; std::getline(in, part, ';');) n.push_back(part.empty() || part[0] == '?' ? 0 : std::stoi(part));
    if (final == 'H') {
      row_ = n.at(0) - 1;
      column_ = n.at(1) - 1;
    } else if (final == 'm') {
      background_ = n.size() == 5 && n[0] == 48 ? static_cast<std::uint32_t>(n[2] << 16 | n[3] << 8 | n[4]) : kOwnBackground;
      ASSERT_TRUE(n.size() == 5 || n == std::vector<int>{0}) << params;
    } else if (final == 'X') {
      erase(row_, column_, column_ + (n.empty() || n[0] == 0 ? 1 : n[0]));
    } else if (final == 'K') {
      erase(row_, 0, columns_);
    } else if (final == 'J') {
      for (int r = 0; r < rows_; ++r) erase(r, 0, columns_);
    }
  }

  void sixel(const std::string& bytes) {
    const std::vector<Sixel> images = read_sixels(bytes);
    ASSERT_EQ(images.size(), 1u);
    const Sixel& image = images[0];
    const auto shown = [](int percent) { return static_cast<std::uint32_t>((percent * 65535 / 100) >> 8); };
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::array<int, 3>& c = image.registers.at(image.at(x, y));
        sixels_[static_cast<std::size_t>((row_ * cell_.height + y) * width() + column_ * cell_.width + x)] =
            shown(c[0]) << 16 | shown(c[1]) << 8 | shown(c[2]);
      }
    }
  }

  void kitty(const std::string& command) {
    const std::size_t semicolon = command.find(';');
    std::map<std::string, std::string> keys;
    std::stringstream in(command.substr(0, semicolon));
    for (std::string part; std::getline(in, part, ',');) keys[part.substr(0, part.find('='))] = part.substr(part.find('=') + 1);
    const auto key = [&keys](const char* name) {
      const auto found = keys.find(name);
      return found == keys.end() ? std::string() : found->second;
    };
    if (key("a") == "d") {
      if (key("d") == "A") placements_.clear();
      if (key("d") == "I") placements_.erase(std::stoi(key("i")));
      return;
    }
    if (!key("a").empty()) {
      ASSERT_EQ(key("a"), "T");
      pending_ = {column_ * cell_.width, row_ * cell_.height, std::stoi(keys["s"]), std::stoi(keys["v"]), {}};
      pending_id_ = std::stoi(keys["i"]);
      data_.clear();
    }
    data_ += command.substr(semicolon + 1);
    if (key("m") == "1") return;
    pending_.rgb = unpack(data_, static_cast<std::size_t>(pending_.width * pending_.height * 3));
    ASSERT_EQ(pending_.rgb.size(), static_cast<std::size_t>(pending_.width * pending_.height * 3));
    placements_.erase(pending_id_);
    placements_[pending_id_] = pending_;
  }

  static std::vector<unsigned char> unpack(const std::string& base64, std::size_t size) {
    return kitty_unpack(base64, size);
  }

  int columns_, rows_;
  CellPixels cell_;
  std::vector<std::uint32_t> cells_;
  std::vector<std::int64_t> sixels_;
  std::map<int, Placement> placements_;  // by image id (each placed once)
  Placement pending_{};
  int pending_id_ = 0;
  std::string data_;
  int row_ = 0, column_ = 0;
  std::uint32_t background_ = kOwnBackground;
};

// How many of the screen's pixels differ from `screen` drawn `at`: each
// pixel a block of its colour as the protocol shows it, the terminal's own
// background all round.
int pixels_wrong(const PixelScreen& shown, const vga::Screen& screen, const PixelLayout& at, CellPixels cell,
                 term::Graphics protocol) {
  int wrong = 0;
  const int left = at.left * cell.width, top = at.top * cell.height;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      std::uint32_t want = PixelScreen::kOwnBackground;
      if (x >= left && x < left + at.width && y >= top && y < top + at.height) {
        const vga::Rgb& level =
            screen.palette[screen.pixels[static_cast<std::size_t>(term::source_row(y - top, at.scale) * vga::kWidth +
                                                                 (x - left) / at.scale)]];
        const term::Colour c = protocol == term::Graphics::kitty
                                   ? vga::to_rgb8(level)
                                   : term::Colour{term::sixel_level_shown(level.r), term::sixel_level_shown(level.g),
                                                  term::sixel_level_shown(level.b)};
        want = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
      }
      wrong += shown.at(x, y) != want ? 1 : 0;
    }
  }
  return wrong;
}

// Screens of one colour (the flashes) and of one colour but for a caption,
// among pictures: the terminal shows each pixel for pixel, whatever it
// kept of the frames before; a screen of one colour is erased cells and
// pixels only at the picture's edges.
TEST(PixelEncoder, ScreensOfOneColourAreErasedCellsAndShowPixelForPixel) {
  struct Size {
    int columns, rows;
    CellPixels cell;
  };
  // Cells the picture covers in part on the right and below; cells it
  // covers whole.
  for (const Size& size : {Size{120, 45, {6, 13}}, Size{100, 30, {8, 16}}}) {
    for (const term::Graphics protocol : {term::Graphics::sixel, term::Graphics::kitty}) {
      SCOPED_TRACE(std::string(term::graphics_name(protocol)) + " " + std::to_string(size.columns));
      const PixelLayout at = term::pixel_layout_for(size.columns, size.rows, size.cell);
      term::PixelEncoder encoder(protocol);
      PixelScreen terminal(size.columns, size.rows, size.cell);
      vga::Screen plain;
      plain.pixel_version = 7;
      plain.palette[0] = {63, 0, 0};
      vga::Screen caption = caption_screen(), recoloured = caption_screen(), flashed = caption_screen(),
                  typed = caption_screen();
      recoloured.palette[1] = {10, 20, 30};
      flashed.palette[0] = {0, 40, 63};
      typed.pixels[199 * vga::kWidth + 10] = 5;
      typed.pixel_version = 2;
      vga::Screen green = plain;
      green.palette[0] = {0, 63, 0};
      const vga::Screen picture = picture_screen();
      const std::pair<const char*, const vga::Screen*> frames[] = {
          {"picture", &picture}, {"red", &plain},     {"green", &green}, {"caption", &caption},
          {"recoloured", &recoloured}, {"flashed", &flashed}, {"typed", &typed}, {"red again", &plain},
          {"picture again", &picture}, {"caption again", &caption}, {"picture last", &picture}};
      for (const auto& [name, screen] : frames) {
        const std::string bytes = encoder.encode(*screen, at, size.cell, size.columns, size.rows);
        terminal.feed(bytes);
        EXPECT_EQ(pixels_wrong(terminal, *screen, at, size.cell, protocol), 0) << name;
        if (screen == &green) {
          // Erased in green, with pixels only for the cells at the edges.
          const term::Colour shown = protocol == term::Graphics::kitty ? term::Colour{0, 255, 0} : term::Colour{0, 255, 0};
          EXPECT_NE(bytes.find("\x1b[48;2;" + std::to_string(shown.r) + ";" + std::to_string(shown.g) + ";" +
                               std::to_string(shown.b) + "m"),
                    std::string::npos);
          EXPECT_LT(bytes.size(), 3000u) << name;
          for (const Sixel& image : read_sixels(bytes)) {
            EXPECT_TRUE(image.width < size.cell.width || image.height < size.cell.height) << image.width << "x" << image.height;
          }
        }
      }
    }
  }
}

}  // namespace
