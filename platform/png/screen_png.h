// screen_png.h - the picture on screen as a PNG: 320x200, palette indices
// and palette as the adapter holds them (a 6-bit level v widened to
// round(v * 255 / 63)), with a pHYs chunk that gives each pixel the 5:6
// shape it has on a 4:3 monitor.
//
//   if (auto failed = write_screen_png(file, screen)) report(*failed);
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "vga/adapter.h"

// Writes the PNG to `out`; returns what went wrong, or nothing.
std::optional<std::string> write_screen_png(std::FILE* out, const vga::Screen& screen);

// A picture of any size in the adapter's colours: `pixels` holds width x
// height palette indices, row after row; square pixels (no pHYs). For
// pictures made from the screen, such as the icons.
std::optional<std::string> write_indexed_png(std::FILE* out, int width, int height, const std::uint8_t* pixels,
                                             const vga::Palette& palette);
