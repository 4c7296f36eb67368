// Flat frames in the window: which frames count as one colour (or one
// colour but for a rectangle), and that filling the flat part and scaling
// only the rest draws the same pixels as scaling the whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "window/picture_flatness.h"
#include "window/picture_geometry.h"

namespace {

using window::Area;
using window::Flatness;
using Kind = window::Flatness::Kind;

void paint(vga::Screen& screen, const Area& a, std::uint8_t index) {
  for (int y = a.y; y < a.y + a.h; ++y) {
    for (int x = a.x; x < a.x + a.w; ++x) screen.pixels[static_cast<std::size_t>(y * vga::kWidth + x)] = index;
  }
  ++screen.pixel_version;
}

struct Colours {
  std::uint32_t c[256];
  Colours() {
    for (int k = 0; k < 256; ++k) c[k] = 0xFF000000u | static_cast<std::uint32_t>(k) * 0x010203u;
  }
};

TEST(FlatnessJudge, TellsFlatFramesFramesFlatButForARectangleAndOthers) {
  struct Case {
    const char* what;
    std::vector<std::pair<Area, std::uint8_t>> painted;  // over a frame of colour 0
    Flatness expected;
  };
  const Colours colours;
  const std::uint32_t c0 = colours.c[0], c7 = colours.c[7];
  const Case cases[] = {
      {"all colour 0", {}, {Kind::flat, c0, {}}},
      {"all colour 7", {{{0, 0, 320, 200}, 7}}, {Kind::flat, c7, {}}},
      {"one caption row", {{{72, 16, 184, 8}, 12}}, {Kind::flat_but_for, c0, {72, 16, 184, 8}}},
      {"two caption rows, apart", {{{72, 16, 184, 8}, 12}, {{72, 48, 120, 8}, 7}}, {Kind::flat_but_for, c0, {72, 16, 184, 40}}},
      {"one pixel in a corner", {{{0, 0, 1, 1}, 5}}, {Kind::flat_but_for, c0, {0, 0, 1, 1}}},
      {"one pixel in the far corner", {{{319, 199, 1, 1}, 5}}, {Kind::flat_but_for, c0, {319, 199, 1, 1}}},
      {"a quarter of the picture", {{{0, 0, 160, 100}, 3}}, {Kind::flat_but_for, c0, {0, 0, 160, 100}}},
      {"more than a quarter", {{{0, 0, 161, 100}, 3}}, {}},
      {"two corners apart", {{{0, 0, 1, 1}, 3}, {{319, 199, 1, 1}, 3}}, {}},
      // The most common colour is the flat one, wherever it lies.
      {"mostly colour 9 around colour 0", {{{0, 0, 320, 200}, 9}, {{10, 10, 20, 20}, 0}},
       {Kind::flat_but_for, colours.c[9], {10, 10, 20, 20}}},
  };
  for (const Case& c : cases) {
    vga::Screen screen;
    for (const auto& [area, index] : c.painted) paint(screen, area, index);
    window::FlatnessJudge judge;
    EXPECT_EQ(judge.judge(screen, colours.c), c.expected) << c.what;
  }
}

TEST(FlatnessJudge, GoesByColoursNotIndicesAndFollowsThePaletteAndThePixels) {
  Colours colours;
  vga::Screen screen;
  paint(screen, {96, 72, 104, 8}, 1);  // a title in colour 1
  window::FlatnessJudge judge;
  // Colour 1 as black as the background: nothing to see but one colour.
  colours.c[1] = colours.c[0];
  EXPECT_EQ(judge.judge(screen, colours.c), (Flatness{Kind::flat, colours.c[0], {}}));
  // The title fades in: the same pixels, a new palette.
  colours.c[1] = 0xFF404040u;
  EXPECT_EQ(judge.judge(screen, colours.c), (Flatness{Kind::flat_but_for, colours.c[0], {96, 72, 104, 8}}));
  // The background flashes behind it.
  colours.c[0] = 0xFFFF0000u;
  EXPECT_EQ(judge.judge(screen, colours.c), (Flatness{Kind::flat_but_for, 0xFFFF0000u, {96, 72, 104, 8}}));
  // New pixels (a new pixel version): looked at again.
  screen.pixels.fill(0);
  paint(screen, {0, 192, 8, 8}, 2);
  EXPECT_EQ(judge.judge(screen, colours.c), (Flatness{Kind::flat_but_for, 0xFFFF0000u, {0, 192, 8, 8}}));
}

// A frame of colour `background` with random pixels within `rest`, scaled
// whole, against the same output filled with the background and then only
// the part that `rest` reaches scaled into it: what the window does.
TEST(SharpScaler, FillingAndScalingOnlyTheReachOfTheRestDrawsTheWholePicture) {
  std::mt19937 random(11);
  std::uint32_t colours[256];
  for (std::uint32_t& c : colours) c = static_cast<std::uint32_t>(random());
  const std::uint8_t background = 4;
  const Area rests[] = {{72, 16, 184, 40}, {0, 0, 1, 1}, {319, 199, 1, 1}, {0, 0, 320, 1}, {0, 0, 1, 200},
                        {161, 99, 3, 3}, {10, 150, 8, 8}};
  for (const auto& [w, h] : {std::pair{960, 720}, {1440, 1080}, {1000, 750}, {333, 250}, {1600, 1200}, {320, 240}}) {
    const window::SharpScaler scaler(w, h);
    const int pitch = w + 2;
    for (const Area& rest : rests) {
      vga::Pixels pixels;
      pixels.fill(background);
      for (int y = rest.y; y < rest.y + rest.h; ++y) {
        for (int x = rest.x; x < rest.x + rest.w; ++x) {
          pixels[static_cast<std::size_t>(y * vga::kWidth + x)] = static_cast<std::uint8_t>(random() % 3 == 0 ? background : random());
        }
      }
      std::vector<std::uint32_t> whole(static_cast<std::size_t>(pitch * h), 0xDEADBEEF);
      scaler.scale(pixels, colours, whole.data(), pitch);
      const Area part = scaler.reach(rest);
      ASSERT_GT(part.w, 0);
      ASSERT_GT(part.h, 0);
      ASSERT_GE(part.x, 0);
      ASSERT_GE(part.y, 0);
      ASSERT_LE(part.x + part.w, w);
      ASSERT_LE(part.y + part.h, h);
      // Little more than the rest's own share of the output: a seam's pixel on each side.
      EXPECT_LE(part.w, (rest.w * w + vga::kWidth - 1) / vga::kWidth + 2) << w << "x" << h;
      EXPECT_LE(part.h, (rest.h * h + vga::kHeight - 1) / vga::kHeight + 2) << w << "x" << h;
      std::vector<std::uint32_t> filled(static_cast<std::size_t>(pitch * h), 0xDEADBEEF);
      for (int y = 0; y < h; ++y) std::fill_n(filled.begin() + y * pitch, w, colours[background]);
      scaler.scale(pixels, colours, filled.data(), pitch, part);
      const auto [got, want] = std::mismatch(filled.begin(), filled.end(), whole.begin());
      if (got != filled.end()) {
        const auto k = static_cast<int>(got - filled.begin());
        ADD_FAILURE() << "at " << k % pitch << "," << k / pitch << " of " << w << "x" << h << ", rest at " << rest.x << ","
                      << rest.y << " " << rest.w << "x" << rest.h << ": " << std::hex << *got << " for " << *want;
      }
    }
  }
}

TEST(SharpScaler, AnEmptyRestReachesNothing) {
  const window::SharpScaler scaler(960, 720);
  EXPECT_EQ(scaler.reach({}), Area{});
  EXPECT_EQ(scaler.reach({400, 10, 5, 5}), Area{});  // wholly outside the picture
}

}  // namespace
