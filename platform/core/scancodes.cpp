// scancodes.cpp - characters to PC keyboard scan codes (US layout).
#include "scancodes.h"

#include <iterator>
#include <string_view>

namespace core {
namespace {

// Keys in scan code order from 0x02, with what they type unshifted and
// shifted; a space stands for a key position that types nothing.
struct Row {
  std::uint8_t first_scan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr Row kRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

struct CursorCodes {
  std::uint8_t plain;
  std::uint8_t with_ctrl;  // 0 where the BIOS's basic read has no Ctrl code
};

// In CursorKey's order.
constexpr CursorCodes kCursorKeys[] = {
    {kUp, 0},
    {kDown, 0},
    {kLeft, 0x73},
    {kRight, 0x74},
    {kHome, 0x77},
    {kEnd, 0x75},
    {kPageUp, 0x84},
    {kPageDown, 0x76},
    {kInsert, 0},
    {kDelete, 0},
};
static_assert(std::size(kCursorKeys) == static_cast<std::size_t>(CursorKey::del) + 1);

}  // namespace

std::uint8_t for_character(std::uint8_t code) {
  switch (code) {
    case 8: return kBackspace;
    case 9: return kTab;
    case 13: return kEnter;
    case 27: return kEsc;
    case 32: return kSpace;
    default: break;
  }
  if (code >= 1 && code <= 26) return for_character(static_cast<std::uint8_t>('a' + code - 1));
  for (const Row& row : kRows) {
    for (std::size_t k = 0; k < row.plain.size(); ++k) {
      if (row.plain[k] == code || row.shifted[k] == code) return static_cast<std::uint8_t>(row.first_scan + k);
    }
  }
  return 0;
}

std::uint8_t for_function_key(int n, bool shift, bool ctrl, bool alt) {
  if (n <= 10) {
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : kF1;
    return static_cast<std::uint8_t>(base + n - 1);
  }
  const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : kF11;
  return static_cast<std::uint8_t>(base + n - 11);
}

std::uint8_t for_cursor_key(CursorKey key, bool ctrl) {
  const CursorCodes& codes = kCursorKeys[static_cast<std::size_t>(key)];
  return ctrl && codes.with_ctrl != 0 ? codes.with_ctrl : codes.plain;
}

std::uint8_t for_alt(char key) {
  if (key >= '1' && key <= '9') return static_cast<std::uint8_t>(kAlt1 + (key - '1'));
  if (key == '0') return static_cast<std::uint8_t>(kAlt1 + 9);
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  if (key >= 'a' && key <= 'z') return for_character(static_cast<std::uint8_t>(key));
  return 0;
}

}  // namespace core
