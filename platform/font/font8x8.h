// font8x8.h - the adapter's 8x8 character set, in code page 437 order.
//
// Generated at build time from Debian's console fonts (psf2font.cpp). Row 0
// is the top of the cell; bit 7 of a row is its leftmost pixel.
//
//   const unsigned char* glyph = font8x8[code];
//   bool lit = glyph[y] & (0x80 >> x);   // x, y in 0..7
#pragma once

extern const unsigned char font8x8[256][8];
