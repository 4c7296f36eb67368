// utf8.h - UTF-8, for the text that crosses between code page 437 and the
// host: typed text and key scripts coming in, terminal output going out.
//
//   std::string s; append_utf8(s, U'░');
//   std::string_view rest = text;
//   while (!rest.empty()) if (auto c = take_utf8(rest)) use(*c);
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// Decodes the code point at the front of `s` and removes its bytes. A
// malformed sequence (a stray byte, a cut-off, overlong or surrogate form)
// gives nothing and removes one byte. `s` must not be empty.
std::optional<char32_t> take_utf8(std::string_view& s);
