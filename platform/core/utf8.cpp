// utf8.cpp - encoding and strict decoding of UTF-8.
#include "utf8.h"

// Picks the length from the size of c, then puts the top bits in the lead byte and six bits in
// each byte after it: U+2591 becomes E2 96 91. The value is not checked, so c must be a valid code
// point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> take_utf8(std::string_view& s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    c = lead & 0x1Fu;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    c = lead & 0x0Fu;
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    c = lead & 0x07u;
    extra = 3;
  } else {
    s.remove_prefix(1);
    return std::nullopt;
  }
  // The sequence needs extra + 1 bytes; this test keeps the loop below from reading past the end
  // of a cut-off one.
  if (extra >= s.size()) {
    s.remove_prefix(1);
    return std::nullopt;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) {
      s.remove_prefix(1);
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3Fu);
  }
  // Indexed by extra, the smallest value that needs that length: C0 80 decodes to 0, below 0x80,
  // and is refused as overlong.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    s.remove_prefix(1);
    return std::nullopt;
  }
  s.remove_prefix(extra + 1);
  return c;
}
