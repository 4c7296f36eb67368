// key_parser.h - the bytes a terminal in raw mode sends for keys, as the PC
// keyboard's (character code, scan code) pairs. Text is UTF-8, kept when
// code page 437 has the character; function, cursor and editing keys come
// as escape sequences and become extended keys (code 0); Esc followed by a
// letter or digit is Alt with that key; Ctrl+C is the break key. The Pause
// key comes where the terminal sends it: the Linux console sends ESC [ P
// (most terminal emulators send nothing for it).
//
// What a terminal sends of its own accord is never a key: replies to the
// queries of graphics_probe.h that come too late, any string (APC, DCS,
// OSC, PM, SOS) and any control sequence with more parameters than a key's
// are consumed whole, however long, as they come (nothing more than a short
// sequence is ever held), up to kLongestReply bytes each. A control sequence
// that was broken off (its start waited for in vain) goes on with the
// bytes that come within kReplyGap of it, so that a reply split by a slow
// link does not reach the keys in two halves.
//
// An Esc byte may be a lone Esc or the start of a sequence: the parser holds
// it until more bytes come, or until the reader finds that none came in
// time and calls expire().
//
//   term::KeyParser parser;
//   std::vector<term::KeyEvent> events;
//   parser.feed(bytes, events, now_ns);
//   if (parser.waiting() && nothing_more_within_50ms) parser.expire(events);
#pragma once

#include <cstdint>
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
  static constexpr std::size_t kLongestReply = 256 * 1024;
  static constexpr std::int64_t kReplyGap = 2'000'000'000;  // ns

  // `now`, in nanoseconds on any steady clock, tells a reply's late end
  // from keys typed long after it.
  void feed(std::string_view bytes, std::vector<KeyEvent>& out, std::int64_t now = 0);
  // Whether bytes are held that more bytes could complete.
  bool waiting() const { return !held_.empty(); }
  // No more bytes came: what is held is taken as it stands.
  void expire(std::vector<KeyEvent>& out);

  // What the bytes that come are part of.
  enum class Inside { nothing, string, control_sequence };

 private:
  void parse(std::vector<KeyEvent>& out, bool complete);
  // Consumes from `rest` what belongs to the string or sequence being
  // swallowed; how much.
  std::size_t swallow(std::string_view rest, std::vector<KeyEvent>& out, bool complete);
  std::string held_;
  Inside inside_ = Inside::nothing;
  std::size_t swallowed_ = 0;  // of the string or sequence inside_
  std::int64_t last_ = 0;      // when bytes last came
};

}  // namespace term
