// host.h - the machine as the show, the display unit and the console library
// see it: the display adapter's ports and memory, the video BIOS, the keyboard
// BIOS, the break interrupt, the timer and the process.
//
// This is the only platform header that show/, fun/ and console/ include.
// Every call goes to the machine that is running the program (see machine.h);
// calling one while no machine runs is a programming error.
//
//   host::dac_write(0, 63, 0, 0);          // palette entry 0 to red
//   host::wait_retrace_end();              // one frame of the frame clock
//   host::video_interrupt(0x0013);         // set mode 0x13
//   host::Key k = host::keyboard_read();   // oldest queued key, waits for one
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// --- Display adapter -------------------------------------------------------

// Palette: writes index, red, green, blue to the DAC (ports 0x3C8, 0x3C9).
// The adapter keeps the low 6 bits of each level. Never waits.
void dac_write(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Stores `count` 16-bit words of `value` into the frame buffer segment from
// byte `offset` upward (a string store). Bytes past the 64,000 of the frame
// buffer are not kept.
void vram_fill_words(std::uint16_t offset, std::uint16_t count, std::uint16_t value);

// Returns when the next vertical retrace pulse ends: at the first boundary
// of the frame clock after the call.
void wait_retrace_end();

// --- Video BIOS (interrupt 0x10, display page 0) ----------------------------

// Interrupt 0x10 with AX = ax. Only function 0 (AH = 0, set video mode AL)
// is provided; other functions do nothing.
void video_interrupt(std::uint16_t ax);

struct VideoMode {
  std::uint8_t mode;     // function 0x0F: current mode
  std::uint8_t columns;  // function 0x0F: text columns
};
VideoMode video_get_mode();

// Function 0x11/0x30: number of text rows - 1 (0 on adapters that do not say).
std::uint8_t video_font_rows_minus_one();

// Function 0x08: attribute of the character under the text cursor.
std::uint8_t video_read_attribute();

struct Cursor {
  std::uint8_t row;
  std::uint8_t column;
};
Cursor video_read_cursor();                 // function 0x03
void video_set_cursor(Cursor cursor);       // function 0x02

// Function 0x09, count 1: draws the glyph of `code` in colour `attribute` at
// the text cursor. Does not move the cursor.
void video_write_char(std::uint8_t code, std::uint8_t attribute);

// Function 0x06, one line: scrolls the rectangle up by one text row and fills
// the freed row with `attribute`.
void video_scroll_up(Cursor top_left, Cursor bottom_right, std::uint8_t attribute);

// Function 0x0E: teletype output; the show's library uses it for the bell only.
void video_teletype(std::uint8_t code);

// --- Keyboard BIOS (interrupt 0x16) -----------------------------------------

struct Key {
  std::uint8_t code;  // character code; 0 for an extended key
  std::uint8_t scan;  // scan code
};
Key keyboard_read();       // function 0x00: waits for the oldest key, removes it
bool keyboard_available(); // function 0x01: whether a key is queued

// --- Break interrupt (0x1B) -------------------------------------------------

// The handler runs asynchronously to the program, on whatever thread notices
// the break key, before the break key's (0, 0) key is queued. It must only
// store into an atomic flag. A break that comes while no handler is
// installed is kept and handed to the next handler installed; a second break
// while the first has not yet ended the program ends it with exit code 255
// when its current wait returns (or at once, where the host ends the process).
using BreakHandler = void (*)();
BreakHandler break_vector();                  // DOS 0x35
void set_break_vector(BreakHandler handler);  // DOS 0x25

// --- Timer -------------------------------------------------------------------

// Returns `ms` milliseconds of the machine's clock later; at once for 0.
void wait_milliseconds(std::uint16_t ms);

// --- Process ----------------------------------------------------------------

// Whether the processor has a numeric coprocessor.
bool coprocessor_present();

// Writes to the process's standard output (DOS handle 1).
void write_standard_output(std::string_view text);

// Ends the program with `code` (DOS 0x4C). Does not return.
[[noreturn]] void terminate(std::uint8_t code);

}  // namespace host
