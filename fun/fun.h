// fun.h - the display unit: the show's whole access to the VGA adapter.
//
//   clr_gfx();             every pixel to colour 0
//   set_pal(0, 63, 0, 0);  palette entry 0 to red
//   mode(19);              video BIOS: set mode 0x13
//   retrace();             wait for the end of the next vertical retrace
#pragma once

#include <cstdint>

void clr_gfx();
void set_pal(std::uint8_t c, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void mode(std::uint16_t j);
void retrace();
