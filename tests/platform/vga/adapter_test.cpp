// The adapter model: the default palette, the DAC's 6-bit levels, and what
// clearing, mode switches and the character services do to pixels, palette
// and cursor.
#include <gtest/gtest.h>

#include "font/font8x8.h"
#include "vga/adapter.h"

namespace {

// Runs the adapter's services and compares the screen state they leave with fixed values. The
// palette and DAC tests stand alone; the fixture's tests start from mode 0x13, draw through
// set_cursor and write_char, and then read a copy made by screen(). That copy is a snapshot, so a
// check after a further write has to take a new one. Pixels are addressed as rows of 320 bytes,
// and counts holds how many of the 64000 pixels use a given palette entry.
TEST(DefaultPalette, PinsTheBiosColours) {
  struct Case {
    int index;
    vga::Rgb rgb;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {9, {21, 21, 63}},   {12, {63, 21, 21}},  {15, {63, 63, 63}},  {16, {0, 0, 0}},
      {17, {5, 5, 5}},     {23, {24, 24, 24}},  {31, {63, 63, 63}},  {32, {0, 0, 63}},
      {40, {63, 0, 0}},    {48, {0, 63, 0}},    {55, {0, 16, 63}},   {56, {31, 31, 63}},
      {80, {45, 45, 63}},  {104, {0, 0, 28}},   {128, {14, 14, 28}}, {129, {17, 14, 28}},
      {130, {21, 14, 28}}, {176, {0, 0, 16}},   {200, {8, 8, 16}},   {247, {11, 12, 16}},
      {248, {0, 0, 0}},    {255, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(vga::kDefaultPalette[c.index], c.rgb) << "entry " << c.index;
}

TEST(DefaultPalette, LevelsAreSixBit) {
  for (const vga::Rgb& e : vga::kDefaultPalette) {
    EXPECT_LE(e.r, 63);
    EXPECT_LE(e.g, 63);
    EXPECT_LE(e.b, 63);
  }
}

TEST(Dac, KeepsTheLowSixBitsOfEachLevel) {
  struct Case {
    std::uint8_t r, g, b;
    vga::Rgb shown;
  };
  // Values above 63 wrap instead of saturating: 64 becomes 0, 65 becomes 1, 127 becomes 63 and 128
  // becomes 0.
  const Case cases[] = {
      {4, 4, 64, {4, 4, 0}}, {65, 63, 127, {1, 63, 63}}, {255, 128, 0, {63, 0, 0}}, {53, 4, 63, {53, 4, 63}}};
  for (const Case& c : cases) {
    vga::Adapter adapter;
    adapter.dac_write(0, c.r, c.g, c.b);
    adapter.inspect([&](const vga::Screen& s) { EXPECT_EQ(s.palette[0], c.shown); });
  }
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { adapter.set_mode(0x13); }
  vga::Screen screen() {
    vga::Screen s;
    adapter.copy_screen(s);
    return s;
  }
  vga::Adapter adapter;
};

TEST_F(AdapterTest, ClearingLeavesPaletteAndCursor) {
  adapter.set_cursor({6, 24});
  adapter.write_char('A', 0x0C);
  adapter.dac_write(0, 63, 63, 63);
  // 32000 words are 64000 bytes, the whole frame, so the letter drawn above must be gone from the
  // counts.
  adapter.fill_words(0, 32000, 0);
  const vga::Screen s = screen();
  EXPECT_EQ(s.counts[0], 64000u);
  EXPECT_EQ(s.palette[0], (vga::Rgb{63, 63, 63}));
  EXPECT_EQ(adapter.cursor().row, 6);
  EXPECT_EQ(adapter.cursor().column, 24);
}

TEST_F(AdapterTest, ModeSwitchResetsPixelsPaletteAndCursor) {
  adapter.set_cursor({22, 26});
  adapter.write_char('X', 0x09);
  adapter.dac_write(0, 53, 4, 63);
  adapter.dac_write(1, 63, 63, 63);
  adapter.set_mode(0x13);
  const vga::Screen s = screen();
  EXPECT_EQ(s.counts[0], 64000u);
  EXPECT_EQ(s.palette, vga::kDefaultPalette);
  EXPECT_EQ(adapter.cursor().row, 0);
  EXPECT_EQ(adapter.cursor().column, 0);
  EXPECT_EQ(adapter.columns(), 40);
}

TEST_F(AdapterTest, CharacterWriterFillsTheWholeCellWithTheWholeAttribute) {
  adapter.set_cursor({2, 9});
  // write_char leaves the cursor where it is, so the N lands on this block. Without the block, a
  // writer that skipped background pixels would still pass.
  adapter.write_char(0xDB, 0xFF);  // full block over anything
  // Bit 7 is part of the colour here; were it taken as an XOR flag, 0x81 over 0xFF would give
  // 0x7E.
  adapter.write_char('N', 0x81);
  const vga::Screen s = screen();
  int set = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t p = s.pixels[(16 + y) * 320 + 72 + x];
      const bool in_glyph = (font8x8[int{'N'}][y] & (0x80 >> x)) != 0;
      EXPECT_EQ(p, in_glyph ? 0x81 : 0) << x << "," << y;
      set += in_glyph;
    }
  }
  EXPECT_EQ(s.counts[0x81], static_cast<unsigned>(set));
  EXPECT_EQ(s.counts[0], 64000u - set);
}

TEST_F(AdapterTest, CellsPastColumn39StayInsideTheFrameBuffer) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 40; column < 256; ++column) {
      // At row 24, column 255 the cell starts at 192 * 320 + 2040 = 63480, and its last line would
      // start at 65720, past the 64000 visible pixels.
      adapter.set_cursor({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
      adapter.write_char(0xDB, 7);
    }
  }
  const vga::Screen s = screen();
  std::uint32_t total = 0;
  for (auto c : s.counts) total += c;
  EXPECT_EQ(total, 64000u);
  EXPECT_GT(s.counts[7], 0u);
}

TEST_F(AdapterTest, ScrollMovesTextRowsUpAndFillsTheLastWithTheAttribute) {
  adapter.set_cursor({1, 0});
  adapter.write_char(0xDB, 5);
  // The right edge, 79, lies beyond the 40 columns of this mode; the count of 8 * 320 pixels below
  // shows that one full-width row is filled and no more.
  adapter.scroll_up({0, 0}, {24, 79}, 3);
  const vga::Screen s = screen();
  EXPECT_EQ(s.pixels[0], 5);         // row 1 moved to row 0
  EXPECT_EQ(s.pixels[8 * 320], 0);   // row 1 now holds what row 2 held
  EXPECT_EQ(s.pixels[192 * 320], 3); // the freed bottom row
  EXPECT_EQ(s.counts[3], 8u * 320);
}

TEST_F(AdapterTest, PixelVersionMovesOnlyWhenPixelsChange) {
  const auto before = screen().pixel_version;
  adapter.dac_write(0, 1, 2, 3);
  adapter.set_cursor({3, 3});
  EXPECT_EQ(screen().pixel_version, before);
  adapter.write_char('A', 1);
  EXPECT_NE(screen().pixel_version, before);
}

}  // namespace
