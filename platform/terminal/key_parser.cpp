// key_parser.cpp - terminal key bytes to PC keys.
#include "key_parser.h"

#include <cstdint>
#include <optional>

#include "codepage/cp437.h"
#include "codepage/utf8.h"
#include "core/break_key.h"
#include "core/scancodes.h"

namespace term {
namespace {

constexpr char kEscByte = '\x1b';
// A control sequence longer than this is no key; it is dropped.
constexpr std::size_t kLongestSequence = 32;
// A terminal's reply string longer than this is dropped as it comes.
constexpr std::size_t kLongestReply = 4096;

KeyEvent key(std::uint8_t code, std::uint8_t scan) { return {KeyEvent::Kind::key, {code, scan}}; }
KeyEvent extended(std::uint8_t scan) { return key(0, scan); }
KeyEvent esc_key() { return key(27, core::kEsc); }
// A modifier in the sequence (ESC [ 1 ; 5 C) is not read: the plain code.
KeyEvent cursor_key(core::CursorKey k) { return extended(core::for_cursor_key(k, false)); }

std::optional<KeyEvent> control_key(std::uint8_t b) {
  if (core::is_break_control(b)) return KeyEvent{KeyEvent::Kind::break_key, {}};
  switch (b) {
    case 0x00: return extended(0x03);  // Ctrl+@, as Ctrl+2 on the PC
    case 0x08:
    case 0x7F: return key(8, core::kBackspace);
    case 0x09: return key(9, core::kTab);
    case 0x0D: return key(13, core::kEnter);
    case 0x1C: return key(0x1C, 0x2B);  // Ctrl+backslash
    case 0x1D: return key(0x1D, 0x1B);  // Ctrl+]
    case 0x1E: return key(0x1E, 0x07);  // Ctrl+^ (Ctrl+6)
    case 0x1F: return key(0x1F, 0x0C);  // Ctrl+_ (Ctrl+minus)
    default: break;
  }
  if (b <= 0x1A) return key(b, core::for_character(b));  // Ctrl+letter
  return std::nullopt;
}

// The key of a CSI sequence's final byte and first parameter.
std::optional<KeyEvent> csi_key(char final, int parameter) {
  switch (final) {
    case 'A': return cursor_key(core::CursorKey::up);
    case 'B': return cursor_key(core::CursorKey::down);
    case 'C': return cursor_key(core::CursorKey::right);
    case 'D': return cursor_key(core::CursorKey::left);
    case 'H': return cursor_key(core::CursorKey::home);
    case 'F': return cursor_key(core::CursorKey::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return extended(static_cast<std::uint8_t>(core::kF1 + (final - 'P')));
    case 'Z': return extended(core::kTab);  // Shift+Tab
    case '~': break;
    default: return std::nullopt;
  }
  switch (parameter) {
    case 1:
    case 7: return cursor_key(core::CursorKey::home);
    case 2: return cursor_key(core::CursorKey::insert);
    case 3: return cursor_key(core::CursorKey::del);
    case 4:
    case 8: return cursor_key(core::CursorKey::end);
    case 5: return cursor_key(core::CursorKey::page_up);
    case 6: return cursor_key(core::CursorKey::page_down);
    case 23: return extended(core::kF11);
    case 24: return extended(core::kF12);
    default: break;
  }
  if (parameter >= 11 && parameter <= 15) return extended(static_cast<std::uint8_t>(core::kF1 + parameter - 11));
  if (parameter >= 17 && parameter <= 21) return extended(static_cast<std::uint8_t>(core::kF1 + 5 + parameter - 17));
  return std::nullopt;
}

std::optional<KeyEvent> ss3_key(char final) {
  switch (final) {
    case 'M': return key(13, core::kEnter);  // keypad Enter
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F': return csi_key(final, 0);
    default: return std::nullopt;
  }
}

bool is_alt_key(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What one token at the front of `s` is. `consumed` 0: more bytes are
// needed to tell.
struct Token {
  std::size_t consumed;
  std::optional<KeyEvent> event;
};

Token escape_token(std::string_view s, bool complete) {
  if (s.size() < 2) return complete ? Token{1, esc_key()} : Token{0, {}};
  const unsigned char second = static_cast<unsigned char>(s[1]);
  if (second == '[') {
    if (s.size() >= 3 && s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
      if (s.size() < 4) return complete ? Token{1, esc_key()} : Token{0, {}};
      if (s[3] >= 'A' && s[3] <= 'E') return {4, extended(static_cast<std::uint8_t>(core::kF1 + (s[3] - 'A')))};
      return {4, {}};
    }
    std::size_t i = 2;
    int parameter = 0;
    bool digits = true;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) {
      if (s[i] >= '0' && s[i] <= '9' && digits) {
        parameter = parameter * 10 + (s[i] - '0');
        if (parameter > 9999) parameter = 9999;
      } else {
        digits = false;  // past the first parameter
      }
      ++i;
    }
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i >= kLongestSequence) return {i, {}};
    if (i == s.size()) {
      if (!complete) return {0, {}};
      return s.size() == 2 ? Token{1, esc_key()} : Token{s.size(), {}};
    }
    if (s[i] >= 0x40 && s[i] <= 0x7E) {
      const bool private_reply = s[2] >= 0x3C && s[2] <= 0x3F;  // CSI ? ..., CSI > ...: no key
      // The Linux console's Pause; with parameters, CSI P is a modified F1.
      if (i == 2 && s[i] == 'P') return {i + 1, KeyEvent{KeyEvent::Kind::pause, {}}};
      return {i + 1, private_reply ? std::nullopt : csi_key(s[i], parameter)};
    }
    return {i, {}};  // broken off by a byte that belongs to no sequence
  }
  if (second == '_') {
    // An application program command: a terminal's reply (the graphics
    // query's, late), never a key. Dropped up to its ST (ESC backslash) or BEL.
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '\a') return {i + 1, {}};
      if (s[i] == kEscByte && i + 1 < s.size() && s[i + 1] == '\\') return {i + 2, {}};
    }
    if (s.size() > kLongestReply) return {s.size(), {}};
    return complete ? Token{s.size(), {}} : Token{0, {}};
  }
  if (second == 'O') {
    if (s.size() < 3) return complete ? Token{2, extended(core::for_alt('o'))} : Token{0, {}};
    return {3, ss3_key(s[2])};
  }
  if (is_alt_key(second)) return {2, extended(core::for_alt(static_cast<char>(second)))};
  return {1, esc_key()};  // Esc, then whatever the next byte is
}

Token utf8_token(std::string_view s, bool complete) {
  const core::Utf8Decoded decoded = core::decode_utf8(s);
  if (decoded.kind == core::Utf8Decoded::Kind::incomplete) return complete ? Token{1, {}} : Token{0, {}};
  if (decoded.kind == core::Utf8Decoded::Kind::malformed) return {1, {}};
  const int code = core::from_unicode(decoded.code_point);
  // Typed outside ASCII, as with Alt and the keypad on the PC: no scan code.
  if (code < 0) return {decoded.length, {}};
  return {decoded.length, key(static_cast<std::uint8_t>(code), 0)};
}

Token next_token(std::string_view s, bool complete) {
  const unsigned char b = static_cast<unsigned char>(s[0]);
  if (b == kEscByte) return escape_token(s, complete);
  if (auto control = control_key(b)) return {1, control};
  if (b >= 0x20 && b < 0x7F) return {1, key(b, core::for_character(b))};
  return utf8_token(s, complete);
}

}  // namespace

void KeyParser::feed(std::string_view bytes, std::vector<KeyEvent>& out) {
  held_.append(bytes);
  parse(out, false);
}

void KeyParser::expire(std::vector<KeyEvent>& out) { parse(out, true); }

void KeyParser::parse(std::vector<KeyEvent>& out, bool complete) {
  std::string_view rest = held_;
  while (!rest.empty()) {
    const Token token = next_token(rest, complete);
    if (token.consumed == 0) break;
    if (token.event) out.push_back(*token.event);
    rest.remove_prefix(token.consumed);
  }
  held_.erase(0, held_.size() - rest.size());
}

}  // namespace term
