// show_run.cpp - running the show for a test and reading its screens.
#include "show_run.h"

#include <algorithm>
#include <stdexcept>

#include "font/font8x8.h"
#include "nomwyck2.h"

void FrameLog::frame(const virt::FrameInfo& info, const vga::Screen& screen) {
  if (rows.empty() || rows.back().pixel_version != screen.pixel_version) pictures[info.number] = screen.pixels;
  if (palettes.empty() || palettes.rbegin()->second != screen.palette) palettes[info.number] = screen.palette;
  rows.push_back({info.number, info.start, screen.palette[0], screen.palette[1], screen.counts, screen.pixel_version});
}

ShowRun run_show(virt::VirtualMachine::Options options, core::Ticks tail) {
  ShowRun run;
  options.standard_output = [&run](std::string_view text) { run.standard_output += text; };
  virt::VirtualMachine machine(std::move(options), &run.log);
  run.exit_code = machine.run(nomwyck2_program);
  run.end = machine.now();
  machine.advance_to(machine.now() + tail);
  machine.adapter().copy_screen(run.final_screen);
  run.final_cursor = machine.adapter().cursor();
  return run;
}

const FrameRow& ShowRun::frame_at(core::Ticks at) const {
  const auto& rows = log.rows;
  auto it = std::upper_bound(rows.begin(), rows.end(), at,
                             [](core::Ticks t, const FrameRow& row) { return t < row.start; });
  if (it == rows.begin()) throw std::out_of_range("no frame has begun by then");
  return *(it - 1);
}

namespace {
template <class Map>
const typename Map::mapped_type& last_at_or_before(const Map& map, std::int64_t frame) {
  auto it = map.upper_bound(frame);
  if (it == map.begin()) throw std::out_of_range("nothing recorded by then");
  return std::prev(it)->second;
}
}  // namespace

const vga::Pixels& ShowRun::pixels_at(core::Ticks at) const {
  return last_at_or_before(log.pictures, frame_at(at).number);
}

const vga::Palette& ShowRun::palette_at(core::Ticks at) const {
  return last_at_or_before(log.palettes, frame_at(at).number);
}

Cell cell_at(const vga::Pixels& pixels, int row, int column) {
  unsigned char shape[8] = {};
  int colour = -1;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t p = pixels[(row * 8 + y) * vga::kWidth + column * 8 + x];
      if (p == 0) continue;
      if (colour >= 0 && p != colour) return {-1, 0};
      colour = p;
      shape[y] = static_cast<unsigned char>(shape[y] | (0x80 >> x));
    }
  }
  if (colour < 0) return {' ', 0};
  for (int code = 0; code < 256; ++code) {
    if (std::equal(shape, shape + 8, font8x8[code]) && code != 0 && code != 32 && code != 255) {
      return {code, static_cast<std::uint8_t>(colour)};
    }
  }
  return {-1, static_cast<std::uint8_t>(colour)};
}

std::string text_at(const vga::Pixels& pixels, int row, int column, int length) {
  std::string s;
  for (int c = column; c < column + length; ++c) {
    const Cell cell = cell_at(pixels, row, c);
    s += (cell.code >= 32 && cell.code < 127) ? static_cast<char>(cell.code) : '?';
  }
  return s;
}
