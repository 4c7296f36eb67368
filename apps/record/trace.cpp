// trace.cpp - the frame trace's CSV rows.
#include "trace.h"

#include <cerrno>
#include <charconv>

namespace {

void append_number(std::string& s, std::int64_t value) {
  // A signed 64-bit value takes at most 20 characters, so to_chars cannot run out of room; it adds
  // no terminating zero, hence the append up to result.ptr.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  s.append(digits, result.ptr);
}

}  // namespace

TraceWriter::TraceWriter(std::FILE* out) : out_(out) {
  if (std::fputs("frame,start_ms,r0,g0,b0,r1,g1,b1,indices\n", out_) < 0) write_error_ = errno;
}

std::string TraceWriter::row(const virt::FrameInfo& info, const vga::Palette& palette,
                             const vga::IndexCounts& counts) {
  std::string s;
  s.reserve(64);
  append_number(s, info.number);
  s += ',';
  const std::int64_t us = core::ticks_to_microseconds(info.start);
  append_number(s, us / 1000);
  s += '.';
  // Three separate digits keep the leading zeros: 1005 microseconds gives "1.005", where
  // append_number would give "1.5".
  const auto fraction = static_cast<int>(us % 1000);
  s += static_cast<char>('0' + fraction / 100);
  s += static_cast<char>('0' + fraction / 10 % 10);
  s += static_cast<char>('0' + fraction % 10);
  for (const vga::Rgb& entry : {palette[0], palette[1]}) {
    for (std::uint8_t level : {entry.r, entry.g, entry.b}) {
      s += ',';
      append_number(s, level);
    }
  }
  s += ',';
  bool first = true;
  for (int index = 0; index < 256; ++index) {
    if (counts[index] == 0) continue;
    // The space goes before each entry but the first, so the field reads "0:63000 1:1000" with no
    // trailing space.
    if (!first) s += ' ';
    first = false;
    append_number(s, index);
    s += ':';
    append_number(s, counts[index]);
  }
  return s;
}

void TraceWriter::frame(const virt::FrameInfo& info, const vga::Screen& screen) {
  std::string line = row(info, screen.palette, screen.counts);
  line += '\n';
  // Once a write has failed, the header's included, later rows are dropped and the first cause
  // stays; EIO replaces an errno of 0, which would read as success.
  if (write_error_ != 0) return;
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) write_error_ = errno != 0 ? errno : EIO;
}
