// fun.cpp - the display unit.
#include "fun.h"

#include "host/host.h"

// 32,000 word stores of 0 from offset 0 of segment 0xA000: the 64,000 bytes
// of the frame buffer and not the 1,536 above them.
void clr_gfx() { host::vram_fill_words(0, 32000, 0); }

// DAC write index, then red, green and blue, each byte as given.
void set_pal(std::uint8_t c, std::uint8_t r, std::uint8_t g, std::uint8_t b) { host::dac_write(c, r, g, b); }

void mode(std::uint16_t j) { host::video_interrupt(j); }

void retrace() { host::wait_retrace_end(); }
