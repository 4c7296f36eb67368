// crt.h - the console library: text attribute, text window, console output
// over the video BIOS, the line input, ReadKey, the break key and Delay.
//
//   DirectVideo = false;      // draw through the BIOS character writer
//   TextColor(12); TextBackground(0);
//   Write("Hello"); WriteLn();
//   Delay(3000);
//   ReadLn();                 // waits for a line ended by Enter
//
// The text cursor is never copied here: every character reads it from the
// video BIOS and sets it back, so a mode switch's home position counts for
// the very next character.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// Colour constants.
enum : std::uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
  Blink = 128
};

extern std::uint8_t TextAttr;
extern bool DirectVideo;
extern std::atomic<bool> CheckBreak;  // read by the break handler on another thread
extern bool CheckEOF;
extern std::uint16_t WindMin;  // low byte column, high byte row
extern std::uint16_t WindMax;

void TextColor(std::uint8_t color);
void TextBackground(std::uint8_t color);
void Delay(std::uint16_t ms);
std::uint8_t ReadKey();

// The console's text files: a buffer of 128 bytes each, bound to the console.
struct TextFile {
  enum class Mode : std::uint8_t { closed, input, output };
  Mode mode = Mode::closed;
  std::uint16_t pos = 0;  // next byte to take or to store
  std::uint16_t end = 0;  // bytes in the buffer (input)
  std::uint8_t buffer[128] = {};
};
extern TextFile Input;
extern TextFile Output;

void AssignCrt(TextFile& f);
void Write(std::string_view text);  // one string to Output, on screen when it returns
void WriteLn();                     // a line end to Output, on screen when it returns
void ReadLn();                      // reads one line from Input and discards it

// --- inside the library and the run time ----------------------------------
extern std::uint8_t crt_pending_scan;  // second half of an extended key, 0 = none
void crt_startup();
void crt_flush(TextFile& f);         // the console output routine
void crt_write_char(std::uint8_t b); // character output, on the BIOS path
void crt_check_break();              // may end the program with code 255
void crt_read_line(TextFile& f);     // the console line reader
bool crt_break_pending();            // the break flag, for tests of the library
