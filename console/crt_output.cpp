// crt_output.cpp - console output: the text files' flush and character
// output through the video BIOS, with wrapping and scrolling at the window.
#include "crt.h"
#include "host/host.h"

// Buffers console text and draws it one character at a time. Write and WriteLn feed put, and
// crt_flush passes the buffer to crt_write_char when DirectVideo is off, then checks for a break.
// The host holds the cursor, so each character reads it and sets it back.
TextFile Input;
TextFile Output;

namespace {

std::uint8_t window_left() { return static_cast<std::uint8_t>(WindMin & 0xFF); }
std::uint8_t window_top() { return static_cast<std::uint8_t>(WindMin >> 8); }
// For 80 columns by 25 rows crt_startup packs WindMax as 0x184F, giving column 79 and row 24.
std::uint8_t window_right() { return static_cast<std::uint8_t>(WindMax & 0xFF); }
std::uint8_t window_bottom() { return static_cast<std::uint8_t>(WindMax >> 8); }

void line_feed(host::Cursor& cursor) {
  ++cursor.row;
  if (cursor.row > window_bottom()) {
    cursor.row = window_bottom();
    host::video_scroll_up({window_top(), window_left()}, {window_bottom(), window_right()}, TextAttr);
  }
}

}  // namespace

void AssignCrt(TextFile& f) {
  f.mode = TextFile::Mode::closed;
  f.pos = 0;
  f.end = 0;
}

void crt_write_char(std::uint8_t b) {
  host::Cursor cursor = host::video_read_cursor();
  switch (b) {
    case 7:
      host::video_teletype(b);
      break;
    case 8:
      if (cursor.column != window_left()) --cursor.column;
      break;
    case 13:
      cursor.column = window_left();
      break;
    case 10:
      line_feed(cursor);
      break;
    default:
      host::video_write_char(b, TextAttr);
      ++cursor.column;
      // With a right edge of 79, writing there makes the column 80, which wraps to the next row.
      if (cursor.column > window_right()) {
        cursor.column = window_left();
        line_feed(cursor);
      }
      break;
  }
  host::video_set_cursor(cursor);
}

void crt_flush(TextFile& f) {
  const std::uint16_t n = f.pos;
  // Reset before the break check, because Halt flushes Output again and would redraw the same
  // bytes.
  f.pos = 0;
  if (n > 0 && !DirectVideo) {
    for (std::uint16_t k = 0; k < n; ++k) crt_write_char(f.buffer[k]);
  }
  crt_check_break();
}

namespace {

void put(TextFile& f, std::uint8_t b) {
  f.buffer[f.pos++] = b;
  // Flushing at 128 bytes keeps pos a valid index for the next store.
  if (f.pos == sizeof f.buffer) crt_flush(f);
}

}  // namespace

void Write(std::string_view text) {
  for (char c : text) put(Output, static_cast<std::uint8_t>(c));
  crt_flush(Output);
}

void WriteLn() {
  put(Output, 13);
  put(Output, 10);
  crt_flush(Output);
}
