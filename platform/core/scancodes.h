// scancodes.h - the keys of the PC keyboard as its BIOS reports them: the
// scan code that goes with a character, and the scan codes of the extended
// keys (character code 0). US layout.
//
//   host::Key enter{13, core::kEnter};
//   host::Key a{'a', core::for_character('a')};
//   host::Key f1{0, core::kF1};
//   host::Key ctrl_left{0, core::for_cursor_key(core::CursorKey::left, true)};
#pragma once

#include <cstdint>

namespace core {

inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kSpace = 0x39;
inline constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;
inline constexpr std::uint8_t kAlt1 = 0x78;  // Alt+1..Alt+9, Alt+0 are 0x78..0x81

// The cursor and editing keys, on their own block or on the keypad with
// Num Lock off.
enum class CursorKey { up, down, left, right, home, end, page_up, page_down, insert, del };

// The scan code of the key that types `code` (with Shift or Ctrl as needed):
// letters, digits, punctuation, space, and the control codes of Ctrl+letter,
// Enter, Backspace, Tab and Esc. 0 for characters no key types directly.
std::uint8_t for_character(std::uint8_t code);

// The scan code of function key F`n` (1..12), plain or with Shift, Ctrl or
// Alt; Alt wins over Ctrl and Ctrl over Shift, as the BIOS checks them.
std::uint8_t for_function_key(int n, bool shift, bool ctrl, bool alt);

// The scan code of a cursor or editing key, plain or with Ctrl. Up, Down,
// Insert and Delete have no Ctrl code in the BIOS's basic read: with Ctrl
// they report their plain one.
std::uint8_t for_cursor_key(CursorKey key, bool ctrl);

// The scan code of a letter or digit key, for Alt+key (0 for other
// characters): Alt+letter reports the letter's scan code, Alt+digit 0x78 on.
std::uint8_t for_alt(char key);

}  // namespace core
