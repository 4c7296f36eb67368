// crt.cpp - the console library's state, start-up, attributes, Delay and
// the break key.
#include "crt.h"

#include "host/host.h"
#include "system.h"

std::uint8_t TextAttr;
bool DirectVideo;
std::atomic<bool> CheckBreak;
bool CheckEOF;
std::uint16_t WindMin;
std::uint16_t WindMax;

namespace {
std::atomic<bool> break_flag;
}
std::uint8_t crt_pending_scan;

namespace {

// Installed on the break interrupt; runs on whatever thread saw the key.
void break_handler() {
  if (CheckBreak.load()) break_flag.store(true);
}

}  // namespace

void crt_startup() {
  host::VideoMode video = host::video_get_mode();
  if (!(video.mode <= 3 || video.mode == 7)) {
    host::video_interrupt(0x0003);
    video = host::video_get_mode();
  }
  std::uint8_t last_row = host::video_font_rows_minus_one();
  if (last_row == 0) last_row = 24;
  WindMin = 0;
  WindMax = static_cast<std::uint16_t>((last_row << 8) | (video.columns - 1));
  DirectVideo = true;
  TextAttr = host::video_read_attribute() & 0x7F;
  CheckEOF = false;
  break_flag.store(false);
  crt_pending_scan = 0;
  CheckBreak.store(true);
  // Delay waits on the host's clock, which measures real milliseconds, so
  // there is no loop count to calibrate against the timer tick.
  host::set_break_vector(break_handler);
  AssignCrt(Input);
  Input.mode = TextFile::Mode::input;
  AssignCrt(Output);
  Output.mode = TextFile::Mode::output;
}

void TextColor(std::uint8_t color) {
  if ((color & 0xF0) != 0) color = static_cast<std::uint8_t>((color & 0x0F) | 0x80);
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | color);
}

void TextBackground(std::uint8_t color) {
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((color & 0x07) << 4));
}

void Delay(std::uint16_t ms) {
  if (ms == 0) return;
  host::wait_milliseconds(ms);
}

bool crt_break_pending() { return break_flag.load(); }

void crt_check_break() {
  if (!break_flag.load()) return;
  break_flag.store(false);
  while (host::keyboard_available()) host::keyboard_read();
  crt_write_char('^');
  crt_write_char('C');
  crt_write_char(13);
  crt_write_char(10);
  Halt(255);
}
