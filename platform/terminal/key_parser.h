// key_parser.h - the bytes a terminal in raw mode sends for keys, as the PC
// keyboard's (character code, scan code) pairs. Text is UTF-8, kept when
// code page 437 has the character; function, cursor and editing keys come
// as escape sequences and become extended keys (code 0); Esc followed by a
// letter or digit is Alt with that key; Ctrl+C is the break key. The Pause
// key comes where the terminal sends it: the Linux console sends ESC [ P
// (most terminal emulators send nothing for it). Replies to the queries
// of graphics_probe.h that come too late are dropped, never keys.
//
// An Esc byte may be a lone Esc or the start of a sequence: the parser holds
// it until more bytes come, or until the reader finds that none came in
// time and calls expire().
//
//   term::KeyParser parser;
//   std::vector<term::KeyEvent> events;
//   parser.feed(bytes, events);
//   if (parser.waiting() && nothing_more_within_50ms) parser.expire(events);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace term {

struct KeyEvent {
  enum class Kind { key, break_key, pause };
  Kind kind = Kind::key;
  host::Key key{};
  friend bool operator==(const KeyEvent& a, const KeyEvent& b) {
    return a.kind == b.kind && a.key.code == b.key.code && a.key.scan == b.key.scan;
  }
};

class KeyParser {
 public:
  void feed(std::string_view bytes, std::vector<KeyEvent>& out);
  // Whether bytes are held that more bytes could complete.
  bool waiting() const { return !held_.empty(); }
  // No more bytes came: what is held is taken as it stands.
  void expire(std::vector<KeyEvent>& out);

 private:
  void parse(std::vector<KeyEvent>& out, bool complete);
  std::string held_;
};

}  // namespace term
