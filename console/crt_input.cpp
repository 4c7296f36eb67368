// crt_input.cpp - ReadKey and the console line reader behind ReadLn.
#include "crt.h"
#include "host/host.h"

// Takes keys from the host and edits them into a line that ReadLn then consumes. ReadKey hands
// over an extended key in two calls, first 0 and then the scan code kept in crt_pending_scan, and
// checks for a break before returning. crt_read_line echoes through crt_write_char and leaves the
// finished line in the buffer, with pos and end marking what ReadLn may take.
std::uint8_t ReadKey() {
  std::uint8_t result;
  if (crt_pending_scan != 0) {
    result = crt_pending_scan;
    crt_pending_scan = 0;
  } else {
    const host::Key key = host::keyboard_read();
    result = key.code;
    if (key.code == 0) {
      crt_pending_scan = key.scan;
      if (key.scan == 0) result = 3;  // the key the break key queues
    }
  }
  crt_check_break();
  return result;
}

namespace {

constexpr std::uint16_t kLineCapacity = 126;  // the buffer less the line end

void erase_one(std::uint16_t& n) {
  if (n > 0) {
    crt_write_char(8);
    crt_write_char(32);
    crt_write_char(8);
    --n;
  }
}

}  // namespace

void crt_read_line(TextFile& f) {
  std::uint16_t n = 0;
  // The previous line stays in the buffer for recall: after abc and its line end, pos is 5, so m
  // starts at 5.
  std::uint16_t m = f.pos;
  for (;;) {
    // Drops the scan half of an extended key, which would otherwise be taken as a typed character.
    crt_pending_scan = 0;
    const std::uint8_t c = ReadKey();
    switch (c) {
      case 8:
      case 19:
        erase_one(n);
        break;
      case 27:
      case 1:
        while (n > 0) erase_one(n);
        break;
      case 4:
        if (n < m && f.buffer[n] >= 32) {
          crt_write_char(f.buffer[n]);
          ++n;
        }
        break;
      case 6:
        // Recall stops at the old line end, since 13 is below 32.
        while (n < m && f.buffer[n] >= 32) {
          crt_write_char(f.buffer[n]);
          ++n;
        }
        break;
      case 26:
        if (CheckEOF) {
          f.buffer[n] = 26;
          f.pos = 0;
          f.end = static_cast<std::uint16_t>(n + 1);
          return;
        }
        break;
      case 13:
        crt_write_char(13);
        crt_write_char(10);
        f.buffer[n] = 13;
        f.buffer[n + 1] = 10;
        f.pos = 0;
        f.end = static_cast<std::uint16_t>(n + 2);
        return;
      default:
        if (c >= 32 && n < kLineCapacity) {
          f.buffer[n] = c;
          ++n;
          crt_write_char(c);
          if (n > m) m = n;
        }
        break;
    }
  }
}

void ReadLn() {
  TextFile& f = Input;
  if (f.pos >= f.end) crt_read_line(f);
  while (f.pos < f.end) {
    const std::uint8_t b = f.buffer[f.pos++];
    if (b == 13) {
      if (f.pos < f.end && f.buffer[f.pos] == 10) ++f.pos;
      return;
    }
    if (b == 26) return;
  }
}
