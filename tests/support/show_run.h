// show_run.h - runs the show on the virtual host and keeps what a viewer
// would have seen: every frame's palette entries 0 and 1 and index counts,
// and the frame buffer each time its pixels changed.
//
//   ShowRun run = run_show({.script = {...}});
//   EXPECT_EQ(run.exit_code, 0);
//   const vga::Pixels& at_5s = run.pixels_at(ms(5000));
#pragma once

#include <map>
#include <string>
#include <vector>

#include "virtual/virtual_machine.h"

struct FrameRow {
  std::int64_t number;
  core::Ticks start;
  vga::Rgb entry0, entry1;
  vga::IndexCounts counts;
  std::uint64_t pixel_version;
};

class FrameLog : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override;

  std::vector<FrameRow> rows;
  // Frame buffer contents, by the first frame that showed them.
  std::map<std::int64_t, vga::Pixels> pictures;
  std::map<std::int64_t, vga::Palette> palettes;  // full palette, where it changed
};

struct ShowRun {
  int exit_code = -1;
  core::Ticks end = 0;  // when the program ended
  std::string standard_output;
  FrameLog log;
  vga::Screen final_screen;
  host::Cursor final_cursor{};

  // The frame on screen at time `at` (the last one begun by then).
  const FrameRow& frame_at(core::Ticks at) const;
  const vga::Pixels& pixels_at(core::Ticks at) const;
  const vga::Palette& palette_at(core::Ticks at) const;
};

constexpr core::Ticks ms(double milliseconds) {
  return static_cast<core::Ticks>(milliseconds * core::kTicksPerMs);
}

// Runs the whole program, then `tail` more of the clock.
ShowRun run_show(virt::VirtualMachine::Options options = {}, core::Ticks tail = 0);

// The text in the cell at (row, column) of the 40 x 25 grid, decoded back
// from its pixels: the code whose glyph matches and the colour of its set
// pixels; code -1 when no glyph matches.
struct Cell {
  int code;
  std::uint8_t colour;
};
Cell cell_at(const vga::Pixels& pixels, int row, int column);
// The characters of a row from `column` for `length` cells ('?' where no
// glyph matches).
std::string text_at(const vga::Pixels& pixels, int row, int column, int length);
