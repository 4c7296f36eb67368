// key_map.h - the window's key presses and typed text as the PC keyboard
// BIOS reports them (character code, scan code), and the keys the window
// host keeps for itself.
//
// Printable characters come from the window's text input, converted to code
// page 437; Enter, Backspace, Esc, Tab, Ctrl+letter, and the function,
// cursor and editing keys come from key presses. Left Alt with a letter or
// digit is an extended key; the text the same press also produces is
// dropped, which is why the translator keeps a little state between a
// press and its text. Right Alt is left alone: on many layouts it is AltGr,
// which types characters.
//
//   window::KeyTranslator keys;
//   window::KeyAction a = keys.key_down(event.key.keysym.sym, event.key.keysym.mod, event.key.repeat);
//   keys.key_up();                                  // on SDL_KEYUP
//   for (host::Key k : keys.text(event.text.text)) queue.push(k);
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "host.h"

namespace window {

struct KeyAction {
  enum class Kind {
    none,               // not a key the program sees (its text, if any, comes separately)
    key,                // queue `key`
    break_key,          // Ctrl+Break
    toggle_fullscreen,  // Alt+Enter, F11
    save_picture,       // PrintScreen
  };
  Kind kind = Kind::none;
  host::Key key{};
  friend bool operator==(const KeyAction& a, const KeyAction& b) {
    return a.kind == b.kind && a.key.code == b.key.code && a.key.scan == b.key.scan;
  }
};

// What one key press means, by its key and the modifiers held. A repeated
// press (the key held down) repeats keys but not the host's own actions.
KeyAction key_action(SDL_Keycode sym, std::uint16_t mod, bool repeat = false);

// UTF-8 text as keys: each character that code page 437 has, with the scan
// code of the key that types it; other characters are dropped.
std::vector<host::Key> text_keys(std::string_view utf8);

class KeyTranslator {
 public:
  KeyAction key_down(SDL_Keycode sym, std::uint16_t mod, bool repeat);
  void key_up() { alt_press_ = false; }
  std::vector<host::Key> text(std::string_view utf8);

 private:
  bool alt_press_ = false;  // the key held is an Alt+key, whose text is not typed
};

}  // namespace window
