// key_parser_test.cpp - terminal bytes to PC keys, whole and split anywhere.
#include "terminal/key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scancodes.h"

namespace {

using term::KeyEvent;

KeyEvent key(std::uint8_t code, std::uint8_t scan) { return {KeyEvent::Kind::key, {code, scan}}; }
KeyEvent extended(std::uint8_t scan) { return key(0, scan); }
const KeyEvent kBreak{KeyEvent::Kind::break_key, {}};
const KeyEvent kPause{KeyEvent::Kind::pause, {}};

std::string describe(const std::vector<KeyEvent>& events) {
  std::string s;
  for (const KeyEvent& e : events) {
    s += e.kind == KeyEvent::Kind::break_key ? std::string("break")
         : e.kind == KeyEvent::Kind::pause   ? std::string("pause")
                                             : "(" + std::to_string(e.key.code) + "," + std::to_string(e.key.scan) + ")";
    s += ' ';
  }
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"letters and digits", "aA1 ~", {key('a', 0x1E), key('A', 0x1E), key('1', 0x02), key(' ', 0x39), key('~', 0x29)}},
      {"Enter", "\r", {key(13, core::kEnter)}},
      {"Backspace as DEL", "\x7f", {key(8, core::kBackspace)}},
      {"Backspace as BS", "\x08", {key(8, core::kBackspace)}},
      {"Tab", "\t", {key(9, core::kTab)}},
      {"lone Esc", "\x1b", {key(27, core::kEsc)}},
      {"two Escs", "\x1b\x1b", {key(27, core::kEsc), key(27, core::kEsc)}},
      {"Ctrl+A, Ctrl+J, Ctrl+Z", "\x01\x0a\x1a", {key(1, 0x1E), key(10, 0x24), key(26, 0x2C)}},
      {"Ctrl+C is the break key", "a\x03" "b", {key('a', 0x1E), kBreak, key('b', 0x30)}},
      {"Ctrl+@", std::string(1, '\0'), {extended(0x03)}},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {extended(0x48), extended(0x50), extended(0x4D), extended(0x4B)}},
      {"cursor keys, application mode", "\x1bOA\x1bOH\x1bOF", {extended(0x48), extended(0x47), extended(0x4F)}},
      {"modified cursor key", "\x1b[1;5C", {extended(0x4D)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       {extended(0x52), extended(0x53), extended(0x49), extended(0x51), extended(0x47), extended(0x4F)}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {extended(0x3B), extended(0x3C), extended(0x3D), extended(0x3E)}},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {extended(0x3F), extended(0x40), extended(0x44), extended(0x85), extended(0x86)}},
      {"F1 with Shift, xterm", "\x1b[1;2P", {extended(0x3B)}},
      {"Pause, Linux console", "a\x1b[Pb", {key('a', 0x1E), kPause, key('b', 0x30)}},
      {"F1 and F5, Linux console", "\x1b[[A\x1b[[E", {extended(0x3B), extended(0x3F)}},
      {"Shift+Tab", "\x1b[Z", {extended(0x0F)}},
      {"keypad Enter", "\x1bOM", {key(13, core::kEnter)}},
      {"Alt+letter, Alt+digit", "\x1bx\x1bX\x1b" "5", {extended(0x2D), extended(0x2D), extended(0x7C)}},
      {"Esc then punctuation", "\x1b.", {key(27, core::kEsc), key('.', 0x34)}},
      {"unknown sequences are dropped", "\x1b[200~x\x1b[?1;2c", {key('x', 0x2D)}},
      {"late replies to the graphics queries are dropped",
       "\x1b_Gi=31;OK\x1b\\a\x1b[4;600;800t\x1b[6;16;8tb\x1b_Gi=31;ENOENT:no\x07" "c\x1b[?62;4;22c",
       {key('a', 0x1E), key('b', 0x30), key('c', 0x2E)}},
      {"a DCS reply, unasked", "\x1bP1$r0;1m\x1b\\a", {key('a', 0x1E)}},
      {"an OSC reply ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07" "b", {key('b', 0x30)}},
      {"a kitty reply over 4 KB", "\x1b_Gi=31;" + std::string(5000, 'A') + "\x1b\\c", {key('c', 0x2E)}},
      {"a CSI with 3,000 parameters", "\x1b[" + [] {
         std::string p;
         for (int i = 0; i < 3000; ++i) p += "12;";
         return p;
       }() + "1t" "d", {key('d', 0x20)}},
      {"a CSI with more parameters than a key has", "\x1b[1;2;3;4Ae", {key('e', 0x12)}},
      {"Ctrl+C inside a reply is still the break key", "\x1b_Gi=31;\x03OK\x1b\\", {kBreak}},
      {"a string cut short by a new sequence", "\x1b]11;rgb\x1b[A", {extended(0x48)}},
      {"Alt+P and Esc then ] when no reply follows", "\x1bPa\x1b]a", {extended(0x19), key('a', 0x1E), key(27, core::kEsc), key(']', 0x1B), key('a', 0x1E)}},
      {"UTF-8 text in code page 437", "\xc3\xa9\xe2\x94\x80\xc3\x9f", {key(0x82, 0), key(0xC4, 0), key(0xE1, 0)}},
      {"characters without a code are dropped", "\xe2\x82\xac\xf0\x9f\x98\x80z", {key('z', 0x2C)}},
      {"broken UTF-8 is dropped", "\xff\xc3(\xe2\x94", {key('(', 0x0A)}},
  };
  return all;
}

TEST(KeyParser, MapsEachKey) {
  for (const Case& c : cases()) {
    term::KeyParser parser;
    std::vector<KeyEvent> events;
    parser.feed(c.bytes, events);
    parser.expire(events);
    EXPECT_EQ(events, c.keys) << c.name << ": got " << describe(events);
    EXPECT_FALSE(parser.waiting()) << c.name;
  }
}

TEST(KeyParser, ASequenceSplitAcrossReadsIsOneKey) {
  for (const Case& c : cases()) {
    term::KeyParser parser;
    std::vector<KeyEvent> events;
    for (char b : c.bytes) parser.feed(std::string_view(&b, 1), events);
    parser.expire(events);
    EXPECT_EQ(events, c.keys) << c.name << ": got " << describe(events);
  }
}

TEST(KeyParser, AReplySplitAcrossTheTimeOutIsOneReply) {
  // The first part comes, the wait for its end runs out (expire), and the
  // rest comes later: over a slow link, or after the probe gave up.
  struct Split {
    const char* name;
    std::string first, rest;
  };
  const std::vector<Split> splits = {
      {"device attributes", "\x1b[?63", ";1;2;4;6;9;15;22c"},
      {"the text area's size", "\x1b[4;38", "4;640t"},
      {"a kitty reply over 4 KB", "\x1b_Gi=31;" + std::string(4096, 'A'), "AAAA;OK\x1b\\"},
      {"a DCS reply", "\x1bP1$r", "0m\x1b\\"},
      {"a CSI longer than any key", "\x1b[" + std::string(40, '1'), std::string(3000, '1') + "t"},
  };
  for (const Split& split : splits) {
    term::KeyParser parser;
    std::vector<KeyEvent> events;
    parser.feed(split.first, events, 0);
    parser.expire(events);
    parser.feed(split.rest, events, 400'000'000);
    parser.feed("x", events, 410'000'000);
    parser.expire(events);
    EXPECT_EQ(events, std::vector<KeyEvent>{key('x', 0x2D)}) << split.name << ": got " << describe(events);
  }
  // What comes long after a broken-off sequence is typed.
  term::KeyParser parser;
  std::vector<KeyEvent> events;
  parser.feed("\x1b[?63", events, 0);
  parser.expire(events);
  parser.feed("1a", events, 3 * term::KeyParser::kReplyGap);
  EXPECT_EQ(events, (std::vector<KeyEvent>{key('1', 0x02), key('a', 0x1E)})) << describe(events);
}

TEST(KeyParser, AStringThatNeverEndsSwallowsABoundedNumberOfBytesAndHoldsNone) {
  term::KeyParser parser;
  std::vector<KeyEvent> events;
  parser.feed("\x1b_G", events);
  const std::string flood(64 * 1024, 'a');
  for (std::size_t fed = 0; fed < term::KeyParser::kLongestReply + flood.size(); fed += flood.size()) {
    parser.feed(flood, events);
    EXPECT_FALSE(parser.waiting()) << "nothing held while a string is swallowed";
  }
  EXPECT_FALSE(events.empty()) << "keys come again after the bound";
  EXPECT_LE(events.size(), flood.size() + 8) << "the rest of what came after the bound";
}

TEST(KeyParser, EscWaitsForWhatFollows) {
  term::KeyParser parser;
  std::vector<KeyEvent> events;
  parser.feed("\x1b", events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(parser.waiting());
  parser.feed("[", events);
  EXPECT_TRUE(parser.waiting());
  parser.feed("A", events);
  EXPECT_EQ(events, std::vector<KeyEvent>{extended(core::kUp)});
  EXPECT_FALSE(parser.waiting());

  events.clear();
  parser.feed("\x1b[", events);
  parser.expire(events);  // nothing more came: Esc, then '[' typed
  EXPECT_EQ(events, (std::vector<KeyEvent>{key(27, core::kEsc), key('[', 0x1A)}));
}

}  // namespace
