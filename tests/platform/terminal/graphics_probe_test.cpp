// graphics_probe_test.cpp - the terminal's replies sorted from typed keys,
// the probe on a pseudo-terminal that answers, answers late or says
// nothing, and the choice of drawing that follows.
#include "terminal/graphics_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "terminal/key_parser.h"

namespace {

using term::CellPixels;
using term::Graphics;
using term::GraphicsRequest;

constexpr std::string_view kXtermAttributes = "\x1b[?63;1;2;4;6;9;15;16;22;28c";  // as a VT340
constexpr std::string_view kPlainAttributes = "\x1b[?62;22c";
constexpr std::string_view kKittyOk = "\x1b_Gi=31;OK\x1b\\";

struct ReplyCase {
  const char* name;
  std::string bytes;
  bool answered, sixel, kitty;
  CellPixels cell;
  std::string typed;
  bool refused = false;  // a number not believed: characters, whatever was asked
};

TEST(ProbeReplies, SortsRepliesFromTypedBytesHoweverTheyAreSplit) {
  const std::vector<ReplyCase> cases = {
      {"sixel, cell size", "\x1b[4;585;720t\x1b[6;13;6t" + std::string(kXtermAttributes), true, true, false, {6, 13}, ""},
      {"kitty", std::string(kKittyOk) + "\x1b[6;20;10t" + std::string(kPlainAttributes), true, false, true, {10, 20}, ""},
      {"a kitty error is no kitty", "\x1b_Gi=31;EINVAL:bad\x1b\\" + std::string(kPlainAttributes), true, false, false, {}, ""},
      {"text area only: cell from the size", "\x1b[4;600;800t" + std::string(kXtermAttributes), true, true, false, {10, 20}, ""},
      {"attributes alone", std::string(kPlainAttributes), true, false, false, {}, ""},
      {"keys typed among the replies are kept in order",
       "a\x1b[A" + std::string(kKittyOk) + "b\x1bx" + std::string(kPlainAttributes) + "c", true, false, true, {},
       "a\x1b[Ab\x1bxc"},
      {"no attributes: not answered", "\x1b[6;13;6tq", false, false, false, {6, 13}, "q"},
      {"a reply broken off is handed on", "\x1b[?63;4", false, false, false, {}, "\x1b[?63;4"},
      {"a cell of 100000 x 100000", std::string(kKittyOk) + "\x1b[6;100000;100000t" + std::string(kPlainAttributes), true,
       false, true, {}, "", true},
      {"a cell of 1000 x 1000", "\x1b[6;1000;1000t" + std::string(kXtermAttributes), true, true, false, {}, "", true},
      {"a negative cell", "\x1b[6;-16;-8t" + std::string(kXtermAttributes), true, true, false, {}, "", true},
      {"a text area of 10000 x 10000", "\x1b[4;10000;10000t" + std::string(kXtermAttributes), true, true, false, {},
       "", true},
      {"a cell of 0: not known, not refused", "\x1b[6;0;0t\x1b[4;600;800t" + std::string(kXtermAttributes), true,
       true, false, {10, 20}, ""},
      {"the largest cell believed", "\x1b[6;128;64t" + std::string(kXtermAttributes), true, true, false, {64, 128}, ""},
  };
  for (const ReplyCase& c : cases) {
    for (const bool bytewise : {false, true}) {
      term::ProbeReplies replies(80, 30);
      if (bytewise) {
        for (char b : c.bytes) replies.feed(std::string_view(&b, 1));
      } else {
        replies.feed(c.bytes);
      }
      const term::ProbeAnswer a = replies.answer();
      const std::string what = std::string(c.name) + (bytewise ? ", byte by byte" : "");
      EXPECT_EQ(a.answered, c.answered) << what;
      EXPECT_EQ(a.sixel, c.sixel) << what;
      EXPECT_EQ(a.kitty, c.kitty) << what;
      EXPECT_EQ(a.cell, c.cell) << what << ": " << a.cell.width << "x" << a.cell.height;
      EXPECT_EQ(a.typed, c.typed) << what;
      EXPECT_EQ(!a.refused.empty(), c.refused) << what << ": " << a.refused;
      if (c.refused) {
        EXPECT_EQ(term::choose_graphics(GraphicsRequest::kitty, a, false), Graphics::cells) << what;
      }
    }
  }
}

TEST(ChooseGraphics, KittyThenSixelThenCellsAndNeverPixelsInAMultiplexer) {
  term::ProbeAnswer both{.answered = true, .sixel = true, .kitty = true, .cell = {8, 16}, .typed = {}};
  term::ProbeAnswer sixel = both;
  sixel.kitty = false;
  term::ProbeAnswer unsized = both;
  unsized.cell = {};
  const term::ProbeAnswer silent;
  struct Case {
    GraphicsRequest request;
    const term::ProbeAnswer& answer;
    bool multiplexer;
    Graphics chosen;
  };
  const Case cases[] = {
      {GraphicsRequest::automatic, both, false, Graphics::kitty},
      {GraphicsRequest::automatic, sixel, false, Graphics::sixel},
      {GraphicsRequest::automatic, silent, false, Graphics::cells},
      {GraphicsRequest::automatic, unsized, false, Graphics::cells},
      {GraphicsRequest::automatic, both, true, Graphics::cells},
      {GraphicsRequest::cells, both, false, Graphics::cells},
      {GraphicsRequest::sixel, both, false, Graphics::sixel},
      {GraphicsRequest::sixel, silent, true, Graphics::sixel},
      {GraphicsRequest::kitty, silent, false, Graphics::kitty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::choose_graphics(c.request, c.answer, c.multiplexer), c.chosen)
        << static_cast<int>(c.request) << " " << c.multiplexer;
  }
  EXPECT_TRUE(term::inside_multiplexer("/tmp/tmux-0/default,1,0", "xterm"));
  EXPECT_TRUE(term::inside_multiplexer(nullptr, "screen-256color"));
  EXPECT_TRUE(term::inside_multiplexer("", "tmux-256color"));
  EXPECT_FALSE(term::inside_multiplexer("", "xterm-256color"));
  EXPECT_FALSE(term::inside_multiplexer(nullptr, nullptr));
  for (const char* name : {"auto", "cells", "sixel", "kitty"}) {
    ASSERT_TRUE(term::graphics_request_named(name)) << name;
    if (std::string_view(name) != "auto") {
      EXPECT_EQ(term::graphics_name(term::choose_graphics(*term::graphics_request_named(name), silent, false)), name);
    }
  }
  EXPECT_FALSE(term::graphics_request_named("Sixel"));
  EXPECT_FALSE(term::graphics_request_named(""));
}

// A terminal played by the test: it reads the queries, then answers after
// `delay` (or never), and may have a key typed first; `rest` comes `delay`
// later again.
class ScriptedTerminal {
 public:
  ScriptedTerminal(std::string answer, std::chrono::milliseconds delay, std::string typed_first = {},
                   std::string rest = {}, std::optional<std::chrono::milliseconds> rest_delay = {}) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    player_ = std::thread([this, answer = std::move(answer), delay, typed_first = std::move(typed_first),
                           rest = std::move(rest), rest_delay = rest_delay.value_or(delay)] {
      std::string got;
      char buffer[256];
      while (got.find("\x1b[c") == std::string::npos) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      queries_ = got;
      if (!typed_first.empty()) write_all(typed_first);
      if (answer.empty()) return;
      std::this_thread::sleep_for(delay);
      write_all(answer);
      if (rest.empty()) return;
      std::this_thread::sleep_for(rest_delay);
      write_all(rest);
    });
  }
  ~ScriptedTerminal() {
    if (player_.joinable()) player_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  // Joins the player; what it read.
  std::string queries() {
    if (player_.joinable()) player_.join();
    return queries_;
  }
  // What reaches the terminal's reader after the probe, within `wait`, fed
  // to `parser` read by read as the show's terminal thread does: each read
  // at its time, and the wait for an escape sequence's end let run out
  // where 50 ms pass with nothing.
  void keys_after(std::chrono::milliseconds wait, term::KeyParser& parser, std::vector<term::KeyEvent>& out) const {
    char buffer[256];
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (std::chrono::steady_clock::now() < start + wait) {
      pollfd p{slave_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) {
        if (parser.waiting() && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(50)) {
          parser.expire(out);
        }
        continue;
      }
      const ssize_t n = ::read(slave_, buffer, sizeof buffer);
      if (n <= 0) continue;
      last = std::chrono::steady_clock::now();
      parser.feed({buffer, static_cast<std::size_t>(n)}, out,
                  std::chrono::duration_cast<std::chrono::nanoseconds>(last - start).count());
    }
    parser.expire(out);
  }
  std::string read_after(std::chrono::milliseconds wait) const {
    std::string got;
    char buffer[256];
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{slave_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(slave_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  void write_all(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master_ = -1, slave_ = -1;
  std::thread player_;
  std::string queries_;
};

constexpr std::chrono::milliseconds kWait{80};

TEST(ProbeTerminal, AnAnswerEndsTheWaitAndKeysTypedMeanwhileAreKept) {
  ScriptedTerminal terminal("\x1b[6;13;6t" + std::string(kXtermAttributes), std::chrono::milliseconds(5), "z");
  const term::ProbeAnswer a = term::probe_terminal(terminal.slave(), std::chrono::milliseconds(2000));
  EXPECT_TRUE(a.answered);
  EXPECT_TRUE(a.sixel);
  EXPECT_FALSE(a.kitty);
  EXPECT_EQ(a.cell, (CellPixels{6, 13}));
  EXPECT_EQ(a.typed, "z");
  EXPECT_EQ(terminal.queries(), term::probe_queries());
}

TEST(ProbeTerminal, ASilentTerminalCostsTheWaitAndDrawsCharacters) {
  ScriptedTerminal terminal("", {});
  const auto start = std::chrono::steady_clock::now();
  const term::ProbeAnswer a = term::probe_terminal(terminal.slave(), kWait);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(a.answered);
  EXPECT_GE(took, kWait);
  EXPECT_EQ(term::choose_graphics(GraphicsRequest::automatic, a, false), Graphics::cells);
}

TEST(ProbeTerminal, AReplyBrokenOffAtTheTimeOutIsWaitedForToItsEnd) {
  // Half the attributes within the wait, the rest after it.
  ScriptedTerminal terminal("\x1b[6;13;6t\x1b[?63;1;2", std::chrono::milliseconds(60), "", ";4c");
  const term::ProbeAnswer a = term::probe_terminal(terminal.slave(), kWait);
  EXPECT_TRUE(a.answered);
  EXPECT_TRUE(a.sixel);
  EXPECT_EQ(a.typed, "");
}

TEST(ProbeTerminal, ALateAnswerIsNotWaitedForAndNeverBecomesKeys) {
  const std::string late = std::string(kKittyOk) + "\x1b[6;13;6t" + std::string(kXtermAttributes);
  ScriptedTerminal terminal(late, std::chrono::milliseconds(300), "k");
  const term::ProbeAnswer a = term::probe_terminal(terminal.slave(), kWait);
  EXPECT_FALSE(a.answered);
  EXPECT_FALSE(a.kitty);
  EXPECT_EQ(term::choose_graphics(GraphicsRequest::automatic, a, false), Graphics::cells);
  // The reply comes after all, to the show's key reader, which drops it.
  const std::string after = terminal.read_after(std::chrono::milliseconds(600));
  EXPECT_EQ(after, late);
  term::KeyParser parser;
  std::vector<term::KeyEvent> events;
  parser.feed(a.typed, events);
  parser.feed(after, events);
  parser.expire(events);
  ASSERT_EQ(events.size(), 1u) << "a reply became keys";
  EXPECT_EQ(events[0].key.code, 'k');
}

TEST(ProbeTerminal, RepliesLateSplitFloodingOrUnaskedNeverBecomeKeys) {
  // What a slow remote link and a hostile terminal send: the probe takes
  // what comes in time, the show's key reader the rest, and neither types
  // any of it into the show. Each terminal has a key typed first.
  using std::chrono::milliseconds;
  std::string many_parameters = "\x1b[";
  for (int i = 0; i < 3000; ++i) many_parameters += "1;";
  struct Case {
    const char* name;
    std::string answer;
    milliseconds delay;
    std::string rest;
    milliseconds rest_delay;
  };
  const std::vector<Case> cases = {
      {"device attributes split across the time-out", "\x1b[?63", milliseconds(40), ";1;2;4;6;9;15;22c",
       milliseconds(400)},
      {"the text area's size, late and in two", "\x1b[4;38", milliseconds(150), "4;640t", milliseconds(300)},
      {"a kitty reply over 4 KB, late", "\x1b_Gi=31;" + std::string(5000, 'A') + ";OK\x1b\\", milliseconds(150), "",
       milliseconds(0)},
      {"a CSI of 3,000 parameters, late", many_parameters + "1t", milliseconds(150), "", milliseconds(0)},
      {"a DCS nobody asked for", "\x1bP1$r0m\x1b\\", milliseconds(150), "", milliseconds(0)},
      {"an OSC nobody asked for, in two", "\x1b]11;rgb:00", milliseconds(150), "00/0000/0000\x1b\\", milliseconds(200)},
  };
  std::vector<std::string> failures(cases.size());
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] {
      const Case& c = cases[i];
      ScriptedTerminal terminal(c.answer, c.delay, "k", c.rest, c.rest_delay);
      const term::ProbeAnswer a = term::probe_terminal(terminal.slave(), kWait);
      term::KeyParser parser;
      std::vector<term::KeyEvent> events;
      parser.feed(a.typed, events, 0);
      terminal.keys_after(milliseconds(700), parser, events);
      std::string typed;
      for (const term::KeyEvent& e : events) typed += e.kind == term::KeyEvent::Kind::key ? static_cast<char>(e.key.code) : '!';
      if (typed != "k") failures[i] = "typed '" + typed + "'";
      if (a.answered || a.kitty || a.cell.known()) failures[i] += " and the probe took a reply that never came whole";
    });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failures[i], "") << cases[i].name;
}

}  // namespace
