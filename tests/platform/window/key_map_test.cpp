// The window's key presses and text as PC keyboard keys, and the keys the
// window host keeps for itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/key_map.h"

namespace window {
void PrintTo(const KeyAction& a, std::ostream* os) {
  *os << "kind " << static_cast<int>(a.kind) << " (" << int(a.key.code) << ", 0x" << std::hex << int(a.key.scan) << ")";
}
}  // namespace window

namespace {

using window::KeyAction;
using Kind = KeyAction::Kind;

KeyAction key(std::uint8_t code, std::uint8_t scan) { return {Kind::key, {code, scan}}; }
KeyAction extended(std::uint8_t scan) { return key(0, scan); }
KeyAction host(Kind kind) { return {kind, {}}; }
const KeyAction kNothing{};

struct Press {
  const char* name;
  SDL_Keycode sym;
  std::uint16_t mod;
  KeyAction expected;
};

const Press kPresses[] = {
    {"Enter", SDLK_RETURN, KMOD_NONE, key(13, 0x1C)},
    {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, key(13, 0x1C)},
    {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL, key(10, 0x1C)},
    {"Backspace", SDLK_BACKSPACE, KMOD_NONE, key(8, 0x0E)},
    {"Esc", SDLK_ESCAPE, KMOD_NONE, key(27, 0x01)},
    {"Tab", SDLK_TAB, KMOD_NONE, key(9, 0x0F)},
    {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, extended(0x0F)},
    {"Ctrl+A", SDLK_a, KMOD_LCTRL, key(1, 0x1E)},
    {"Ctrl+Shift+A", SDLK_a, KMOD_RCTRL | KMOD_LSHIFT, key(1, 0x1E)},
    {"Ctrl+H is H, not Backspace", SDLK_h, KMOD_LCTRL, key(8, 0x23)},
    {"Ctrl+M is M, not Enter", SDLK_m, KMOD_LCTRL, key(13, 0x32)},
    {"Ctrl+Z", SDLK_z, KMOD_LCTRL, key(26, 0x2C)},
    {"Ctrl+C is the break key, as in a terminal", SDLK_c, KMOD_LCTRL, host(Kind::break_key)},
    {"right Ctrl+Shift+C too", SDLK_c, KMOD_RCTRL | KMOD_LSHIFT, host(Kind::break_key)},
    {"Alt+Ctrl+C is Alt+C", SDLK_c, KMOD_LALT | KMOD_LCTRL, extended(0x2E)},
    {"Ctrl+digit is nothing", SDLK_5, KMOD_LCTRL, kNothing},
    {"F1", SDLK_F1, KMOD_NONE, extended(0x3B)},
    {"F10", SDLK_F10, KMOD_NONE, extended(0x44)},
    {"Shift+F1", SDLK_F1, KMOD_LSHIFT, extended(0x54)},
    {"Ctrl+F2", SDLK_F2, KMOD_LCTRL, extended(0x5F)},
    {"Alt+F10", SDLK_F10, KMOD_LALT, extended(0x71)},
    {"F12", SDLK_F12, KMOD_NONE, extended(0x86)},
    {"Shift+F12", SDLK_F12, KMOD_RSHIFT, extended(0x88)},
    {"Ctrl+F12", SDLK_F12, KMOD_LCTRL, extended(0x8A)},
    {"Alt+F12", SDLK_F12, KMOD_LALT, extended(0x8C)},
    {"Up", SDLK_UP, KMOD_NONE, extended(0x48)},
    {"Down", SDLK_DOWN, KMOD_NONE, extended(0x50)},
    {"Left", SDLK_LEFT, KMOD_NONE, extended(0x4B)},
    {"Right", SDLK_RIGHT, KMOD_NONE, extended(0x4D)},
    {"Home", SDLK_HOME, KMOD_NONE, extended(0x47)},
    {"End", SDLK_END, KMOD_NONE, extended(0x4F)},
    {"Page Up", SDLK_PAGEUP, KMOD_NONE, extended(0x49)},
    {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, extended(0x51)},
    {"Insert", SDLK_INSERT, KMOD_NONE, extended(0x52)},
    {"Delete", SDLK_DELETE, KMOD_NONE, extended(0x53)},
    {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, extended(0x73)},
    {"Ctrl+Right", SDLK_RIGHT, KMOD_LCTRL, extended(0x74)},
    {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, extended(0x77)},
    {"Ctrl+End", SDLK_END, KMOD_LCTRL, extended(0x75)},
    {"Ctrl+Page Up", SDLK_PAGEUP, KMOD_LCTRL, extended(0x84)},
    {"Ctrl+Page Down", SDLK_PAGEDOWN, KMOD_LCTRL, extended(0x76)},
    {"Ctrl+Up has no basic code", SDLK_UP, KMOD_LCTRL, extended(0x48)},
    {"keypad 8, Num Lock off", SDLK_KP_8, KMOD_NONE, extended(0x48)},
    {"keypad 0, Num Lock off", SDLK_KP_0, KMOD_NONE, extended(0x52)},
    {"keypad period, Num Lock off", SDLK_KP_PERIOD, KMOD_NONE, extended(0x53)},
    {"keypad 8, Num Lock on (text)", SDLK_KP_8, KMOD_NUM, kNothing},
    {"Alt+A", SDLK_a, KMOD_LALT, extended(0x1E)},
    {"Alt+Shift+Z", SDLK_z, KMOD_LALT | KMOD_LSHIFT, extended(0x2C)},
    {"Alt+Ctrl+A is Alt+A", SDLK_a, KMOD_LALT | KMOD_LCTRL, extended(0x1E)},
    {"Alt+1", SDLK_1, KMOD_LALT, extended(0x78)},
    {"Alt+0", SDLK_0, KMOD_LALT, extended(0x81)},
    {"right Alt (AltGr) + Q types text", SDLK_q, KMOD_RALT, kNothing},
    {"a letter is text", SDLK_a, KMOD_NONE, kNothing},
    {"Shift is nothing", SDLK_LSHIFT, KMOD_LSHIFT, kNothing},
    {"Ctrl+Break", SDLK_PAUSE, KMOD_LCTRL, host(Kind::break_key)},
    {"Pause alone", SDLK_PAUSE, KMOD_NONE, host(Kind::pause)},
    {"Alt+Enter", SDLK_RETURN, KMOD_LALT, host(Kind::toggle_fullscreen)},
    {"right Alt+Enter", SDLK_RETURN, KMOD_RALT, host(Kind::toggle_fullscreen)},
    {"F11", SDLK_F11, KMOD_NONE, host(Kind::toggle_fullscreen)},
    {"Shift+F11", SDLK_F11, KMOD_LSHIFT, host(Kind::toggle_fullscreen)},
    {"PrintScreen", SDLK_PRINTSCREEN, KMOD_NONE, host(Kind::save_picture)},
};

TEST(KeyAction, EachPressGivesTheBiosKeyOrTheHostsAction) {
  for (const Press& p : kPresses) {
    EXPECT_EQ(window::key_action(p.sym, p.mod), p.expected) << p.name;
  }
}

TEST(KeyAction, AHeldKeyRepeatsButTheHostsActionsDoNot) {
  EXPECT_EQ(window::key_action(SDLK_UP, KMOD_NONE, true), extended(0x48));
  EXPECT_EQ(window::key_action(SDLK_BACKSPACE, KMOD_NONE, true), key(8, 0x0E));
  EXPECT_EQ(window::key_action(SDLK_F11, KMOD_NONE, true), kNothing);
  EXPECT_EQ(window::key_action(SDLK_RETURN, KMOD_LALT, true), kNothing);
  EXPECT_EQ(window::key_action(SDLK_PRINTSCREEN, KMOD_NONE, true), kNothing);
  EXPECT_EQ(window::key_action(SDLK_PAUSE, KMOD_NONE, true), kNothing);
}

std::vector<std::pair<int, int>> pairs(const std::vector<host::Key>& keys) {
  std::vector<std::pair<int, int>> out;
  for (const host::Key& k : keys) out.emplace_back(k.code, k.scan);
  return out;
}

TEST(TextKeys, CharactersBecomeCodePage437WithTheirKeysScanCodes) {
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(pairs(window::text_keys("hi A!")), (P{{'h', 0x23}, {'i', 0x17}, {' ', 0x39}, {'A', 0x1E}, {'!', 0x02}}));
  // Letters of code page 437 beyond ASCII; no key of the US layout types them.
  EXPECT_EQ(pairs(window::text_keys("\xC3\xA9\xC3\x9F\xC2\xA3")), (P{{0x82, 0}, {0xE1, 0}, {0x9C, 0}}));
  // The euro sign and CJK have no code: dropped, the rest kept.
  EXPECT_EQ(pairs(window::text_keys("a\xE2\x82\xAC\xE6\x97\xA5z")), (P{{'a', 0x1E}, {'z', 0x2C}}));
  // Malformed UTF-8 (a stray continuation byte, a truncated sequence) is dropped.
  EXPECT_EQ(pairs(window::text_keys("\x80q\xC3")), (P{{'q', 0x10}}));
}

TEST(KeyTranslator, TheTextOfAnAltKeyIsDroppedAndLaterTextIsNot) {
  window::KeyTranslator keys;
  EXPECT_EQ(keys.key_down(SDLK_LALT, KMOD_LALT, false), kNothing);
  EXPECT_EQ(keys.key_down(SDLK_x, KMOD_LALT, false), extended(0x2D));
  EXPECT_TRUE(keys.text("x").empty());
  // Held: the repeat is the Alt key again, and its text is dropped too.
  EXPECT_EQ(keys.key_down(SDLK_x, KMOD_LALT, true), extended(0x2D));
  EXPECT_TRUE(keys.text("x").empty());
  keys.key_up(SDLK_x);
  keys.key_up(SDLK_LALT);
  EXPECT_EQ(keys.key_down(SDLK_y, KMOD_NONE, false), kNothing);
  EXPECT_EQ(pairs(keys.text("y")), (std::vector<std::pair<int, int>>{{'y', 0x15}}));
}

TEST(KeyTranslator, WhilePausedTheNextKeyResumesAndIsSwallowedWithItsTextAndRepeats) {
  window::KeyTranslator keys;
  // Modifiers, lock keys and the host's own keys leave the pause alone;
  // Ctrl+Pause is the break key (which resumes as it breaks).
  EXPECT_EQ(keys.key_down(SDLK_LCTRL, KMOD_LCTRL, false, {.paused = true}), kNothing);
  EXPECT_EQ(keys.key_down(SDLK_CAPSLOCK, KMOD_CAPS, false, {.paused = true}), kNothing);
  EXPECT_EQ(keys.key_down(SDLK_F11, KMOD_NONE, false, {.paused = true}), host(Kind::toggle_fullscreen));
  EXPECT_EQ(keys.key_down(SDLK_PRINTSCREEN, KMOD_NONE, false, {.paused = true}), host(Kind::save_picture));
  EXPECT_EQ(keys.key_down(SDLK_PAUSE, KMOD_LCTRL, false, {.paused = true}), host(Kind::break_key));
  // A letter resumes; its text and its repeats, after the pause, are not typed.
  EXPECT_EQ(keys.key_down(SDLK_a, KMOD_NONE, false, {.paused = true}), host(Kind::resume));
  EXPECT_TRUE(keys.text("a").empty());
  EXPECT_EQ(keys.key_down(SDLK_a, KMOD_NONE, true), kNothing);
  EXPECT_TRUE(keys.text("a").empty());
  keys.key_up(SDLK_a);
  EXPECT_EQ(keys.key_down(SDLK_a, KMOD_NONE, false), kNothing);
  EXPECT_EQ(pairs(keys.text("a")), (std::vector<std::pair<int, int>>{{'a', 0x1E}}));
  // The Pause key ends a pause too, and Enter is not queued when it resumes.
  EXPECT_EQ(keys.key_down(SDLK_PAUSE, KMOD_NONE, false, {.paused = true}), host(Kind::resume));
  keys.key_up(SDLK_PAUSE);
  EXPECT_EQ(keys.key_down(SDLK_RETURN, KMOD_NONE, false, {.paused = true}), host(Kind::resume));
}

TEST(KeyTranslator, EscLeavesFullScreenAndGoesNoFurtherAndIsTheProgramsOtherwise) {
  window::KeyTranslator keys;
  EXPECT_EQ(keys.key_down(SDLK_ESCAPE, KMOD_NONE, false, {.fullscreen = true}), host(Kind::leave_fullscreen));
  EXPECT_EQ(keys.key_down(SDLK_ESCAPE, KMOD_NONE, true, {.fullscreen = true}), kNothing) << "its repeats";
  keys.key_up(SDLK_ESCAPE);
  EXPECT_EQ(keys.key_down(SDLK_ESCAPE, KMOD_NONE, false, {.paused = true, .fullscreen = true}),
            host(Kind::leave_fullscreen))
      << "the window's own key: the pause stays";
  keys.key_up(SDLK_ESCAPE);
  EXPECT_EQ(keys.key_down(SDLK_ESCAPE, KMOD_NONE, false), key(27, 0x01));
  // Ctrl+C breaks in full screen and while paused, as Ctrl+Break does.
  EXPECT_EQ(keys.key_down(SDLK_c, KMOD_LCTRL, false, {.paused = true, .fullscreen = true}), host(Kind::break_key));
}

TEST(KeyTranslator, AltGrTextIsTyped) {
  window::KeyTranslator keys;
  EXPECT_EQ(keys.key_down(SDLK_q, KMOD_RALT, false), kNothing);
  EXPECT_EQ(pairs(keys.text("@")), (std::vector<std::pair<int, int>>{{'@', 0x03}}));
}

}  // namespace
