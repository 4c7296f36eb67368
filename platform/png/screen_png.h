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

#include "adapter.h"

// Writes the PNG to `out`; returns what went wrong, or nothing.
std::optional<std::string> write_screen_png(std::FILE* out, const vga::Screen& screen);
