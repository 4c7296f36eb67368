// The console library on a virtual machine: the attribute arithmetic,
// character output with its wrapping and scrolling at the text window, the
// line reader's editing keys, the break key, the console's start-up and the
// run time's start and exit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/scancodes.h"
#include "crt.h"
#include "glyphs.h"
#include "host/host.h"
#include "nomwyck2.h"
#include "show_run.h"
#include "system.h"
#include "virtual/virtual_machine.h"

namespace host {
// Found by argument-dependent lookup from inside GoogleTest; kept to this file.
static bool operator==(Cursor a, Cursor b) { return a.row == b.row && a.column == b.column; }
// Lets a failed EXPECT_EQ on a cursor print as (row,column). The casts to int make the fields
// print as numbers even where they are byte-sized, since a stream would write such a value as a
// character.
static std::ostream& operator<<(std::ostream& out, Cursor c) {
  return out << "(" << int(c.row) << "," << int(c.column) << ")";
}
}  // namespace host

namespace {

// --- running a piece of a program on a fresh console -----------------------

class CountingMachine : public virt::VirtualMachine {
 public:
  using VirtualMachine::VirtualMachine;
  // Replaces the machine's bell with a counter, so a test can check how often the bell rang;
  // on_console copies the count out after the run.
  void sound_bell() override { ++bells; }
  int bells = 0;
};

// What a test may vary about a run. The screen and script go to the machine's constructor, while
// the attribute and cursor are applied inside the run, after start-up. The defaults give attribute
// 0x0E at the top left with no input.
struct ConsoleSetup {
  vga::StartupScreen screen{};
  std::uint8_t attribute = 0x0E;
  host::Cursor cursor{0, 0};
  std::vector<virt::ScriptedInput> script{};
};

// Everything a test looks at after the machine is gone, copied out by on_console before it
// returns. The exit code starts at -1, so a run that never set it matches neither 0 nor 255.
struct ConsoleRun {
  int exit_code = -1;
  vga::Screen screen;
  host::Cursor cursor{};
  int bells = 0;
  std::vector<host::Key> keys_left;
  std::string input;  // the bytes the line reader left in Input
};

// Starts the console, switches to mode 0x13 with the BIOS output path, puts
// the text cursor at `setup.cursor` and runs `body`.
ConsoleRun on_console(const ConsoleSetup& setup, const std::function<void()>& body) {
  CountingMachine machine({.screen = setup.screen, .script = setup.script});
  ConsoleRun run;
  // The order matters. crt_startup would turn mode 0x13 back into text and sets DirectVideo and
  // TextAttr itself, so the mode switch and both assignments come after it. The mode switch homes
  // the cursor, so the cursor is placed last, just before the body.
  run.exit_code = machine.run([&] {
    crt_startup();
    host::video_interrupt(0x0013);
    DirectVideo = false;
    TextAttr = setup.attribute;
    host::video_set_cursor(setup.cursor);
    body();
  });
  machine.adapter().copy_screen(run.screen);
  run.cursor = machine.adapter().cursor();
  run.bells = machine.bells;
  while (auto key = machine.keys().try_pop()) run.keys_left.push_back(*key);
  // Input is a global that the next run reuses, so its bytes are copied here. Input.end serves as
  // the length, which keeps the carriage return and line feed and does not depend on a terminating
  // zero.
  run.input.assign(reinterpret_cast<const char*>(Input.buffer), Input.end);
  return run;
}

// Presses the break key from within the running body, at an exact point between two console calls.
// A break that has to arrive while the line reader waits is scripted with a time instead.
void press_break() { core::current_machine().press_break(); }

// One expected cell of the 40 x 25 grid of 8 x 8 pixel cells. For a blank cell the colour is not
// compared, which is why the tables give 0 there.
struct WantCell {
  int row, column;
  int code;  // ' ' for a blank cell
  std::uint8_t colour;
};

// Checks only the listed cells. A test that must also rule out stray drawing counts pixels in
// addition.
void expect_cells(const vga::Pixels& pixels, const std::vector<WantCell>& cells, const char* name) {
  for (const WantCell& want : cells) {
    const Cell got = cell_at(pixels, want.row, want.column);
    EXPECT_EQ(got.code, want.code) << name << ": cell (" << want.row << "," << want.column << ")";
    if (want.code != ' ') {
      EXPECT_EQ(int(got.colour), int(want.colour)) << name << ": cell (" << want.row << "," << want.column << ")";
    }
  }
}

// --- attribute arithmetic -----------------------------------------------------

enum class Call { color, background };
// One call to make on TextAttr; a case lists several where the effect of one on the result of
// another is the point.
struct AttrOp {
  Call call;
  std::uint8_t value;
};

// TextColor keeps bits 4 to 6, takes the low four bits of its value as foreground, and sets bit 7
// exactly when the value is above 15. TextBackground keeps the foreground and bit 7 and puts the
// low three bits of its value into bits 4 to 6. So 18 (0x12) on 0x07 gives foreground 2 plus 0x80,
// which is 0x82, and background 9 on 0x80 gives 1 << 4 plus 0x80, which is 0x90.
TEST(Attributes, TextColorAndTextBackground) {
  struct Case {
    const char* name;
    std::uint8_t start;
    std::vector<AttrOp> calls;
    std::uint8_t expected;
  };
  using enum Call;
  const Case cases[] = {
      {"18 is foreground 2 with blink", 0x07, {{color, 18}, {background, 0}}, 0x82},
      {"a value below 16 clears the blink bit", 0x07, {{color, 18}, {background, 0}, {color, 6}}, 0x06},
      {"0x20 is foreground 0 with blink", 0x00, {{color, 0x20}}, 0x80},
      {"background takes the low three bits: 9 is 1", 0x80, {{background, 9}}, 0x90},
      {"TextColor keeps the background", 0x17, {{color, 1}}, 0x11},
      {"TextColor keeps every background bit", 0x70, {{color, 15}}, 0x7F},
      {"16 is foreground 0 with blink", 0x70, {{color, 16}}, 0xF0},
      {"0xFF is foreground 15 with blink", 0x00, {{color, 0xFF}}, 0x8F},
      {"bit 7 alone is foreground 0 with blink", 0x0C, {{color, 0x80}}, 0x80},
      {"TextColor(12) after blink", 0x82, {{color, 12}}, 0x0C},
      {"TextBackground keeps foreground and blink", 0x8F, {{background, 7}}, 0xFF},
      {"TextBackground(8) is background 0", 0xFF, {{background, 8}}, 0x8F},
      {"TextBackground(0xFF) is background 7", 0x00, {{background, 0xFF}}, 0x70},
      {"TextBackground(0) clears the start-up background", 0x4E, {{background, 0}}, 0x0E},
  };
  for (const Case& c : cases) {
    // TextAttr is global and carries over between cases, so each one sets its own start value.
    TextAttr = c.start;
    for (const AttrOp& op : c.calls) op.call == color ? TextColor(op.value) : TextBackground(op.value);
    EXPECT_EQ(int(TextAttr), int(c.expected)) << c.name;
  }
}

TEST(Attributes, TheShowsColoursOnEveryBackground) {
  const std::pair<std::uint8_t, std::uint8_t> colours[] = {
      {1, 0x01}, {6, 0x06}, {7, 0x07}, {9, 0x09}, {11, 0x0B}, {12, 0x0C}, {17, 0x81}, {18, 0x82}};
  for (std::uint8_t b = 0; b < 8; ++b) {
    for (const auto& [value, with_black] : colours) {
      // Starts with blink on and foreground 15, so a TextColor that failed to clear old bits would
      // show. With background 3 the start is 0xBF: TextColor(6) must give 0x36, and TextColor(17)
      // must give 0xB1.
      TextAttr = static_cast<std::uint8_t>(b << 4 | 0x8F);
      TextColor(value);
      EXPECT_EQ(int(TextAttr), (b << 4) | with_black) << "TextColor(" << int(value) << ") on background " << int(b);
    }
  }
}

// --- character output -----------------------------------------------------------

const vga::StartupScreen k40Columns{.mode = 1};
// The window's bottom row is 49 here, although the graphics grid shows only rows 0 to 24.
const vga::StartupScreen k50Rows{.mode = 3, .rows = 50};

// The window keeps the size it got from the start-up text screen, even though the drawing happens
// in mode 0x13. An 80-column start therefore wraps after column 79 while the grid ends at column
// 39, and a 50-row start lets the cursor reach row 25 without scrolling.
TEST(CharacterOutput, MovesTheCursorAsTheBiosPathDoes) {
  struct Case {
    const char* name;
    vga::StartupScreen screen;
    host::Cursor from;
    std::string bytes;  // written with one Write
    host::Cursor to;
    std::vector<WantCell> cells;
    int bells = 0;
  };
  // Must equal the default attribute in ConsoleSetup, because the cases below do not set one.
  const std::uint8_t a = 0x0E;
  const Case cases[] = {
      {"a printable character is drawn and moves one column", {}, {3, 5}, "A", {3, 6}, {{3, 5, 'A', a}}},
      {"control codes other than 7, 8, 10 and 13 are drawn", {}, {3, 5}, "\x01\x06\x09\x0B\x0C\x0E\x1B\x1F", {3, 13},
       {{3, 5, 0x01, a}, {3, 6, 0x06, a}, {3, 7, 0x09, a}, {3, 8, 0x0B, a},
        {3, 9, 0x0C, a}, {3, 10, 0x0E, a}, {3, 11, 0x1B, a}, {3, 12, 0x1F, a}}},
      {"carriage return goes to the window's left column", {}, {3, 20}, "\r", {3, 0}, {}},
      {"line feed goes down a row and keeps the column", {}, {3, 20}, "\n", {4, 20}, {}},
      {"a line end goes to the left column of the next row", {}, {3, 20}, "\r\n", {4, 0}, {}},
      {"backspace moves left and erases nothing", {}, {3, 0}, "AB\b", {3, 1}, {{3, 0, 'A', a}, {3, 1, 'B', a}}},
      {"backspace at the window's left column does nothing", {}, {3, 0}, "A\b\b\bC", {3, 1},
       {{3, 0, 'C', a}, {3, 1, ' ', 0}}},
      {"the bell sounds and moves nothing", {}, {3, 5}, "\a", {3, 5}, {}, 1},
      {"an 80-column window does not wrap at the grid's last column", {}, {3, 39}, "A", {3, 40}, {{3, 39, 'A', a}}},
      {"the window's right column wraps to the next row", {}, {3, 79}, "A", {4, 0}, {}},
      {"a 40-column window wraps after column 39", k40Columns, {3, 39}, "AB", {4, 1},
       {{3, 39, 'A', a}, {4, 0, 'B', a}}},
      {"a line end above the bottom row does not scroll", {}, {23, 5}, "X\r\n", {24, 0}, {{23, 5, 'X', a}}},
      {"a 50-row window does not scroll at row 24", k50Rows, {24, 0}, "X\r\n", {25, 0}, {{24, 0, 'X', a}}},
  };
  for (const Case& c : cases) {
    const ConsoleRun run = on_console({.screen = c.screen, .cursor = c.from}, [&] { Write(c.bytes); });
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.cursor, c.to) << c.name;
    EXPECT_EQ(run.bells, c.bells) << c.name;
    expect_cells(run.screen.pixels, c.cells, c.name);
    // Adds up the pixels that the expected glyphs light. Blank cells add nothing, and a character
    // that was overwritten is listed only as what replaced it, so leftovers of the old glyph would
    // upset the total.
    std::uint32_t lit = 0;
    for (const WantCell& cell : c.cells) {
      if (cell.code != ' ') lit += glyph_pixels(std::string(1, static_cast<char>(cell.code)));
    }
    // The total is checked only when the cursor starts and ends on the 40-column grid. The two
    // cases that touch columns 40 to 79 are left out. Of the 64000 pixels of the 320 x 200 screen,
    // all but the lit ones must still be 0.
    if (c.to.column < 40 && c.from.column < 40) {
      EXPECT_EQ(run.screen.counts[0], 64000u - lit) << c.name << ": something else was drawn";
    }
  }
}

// The T on row 0 scrolls away, the U moves from row 1 to row 0, and the X moves from row 24 to row
// 23. Row 1 then holds the former row 2, which was blank.
TEST(CharacterOutput, ALineEndOnTheBottomRowScrollsTheWindow) {
  const ConsoleRun run = on_console({.attribute = 0x2B}, [] {
    host::video_set_cursor({0, 0});
    Write("T");
    host::video_set_cursor({1, 0});
    Write("U");
    host::video_set_cursor({24, 3});
    Write("X");
    WriteLn();
  });
  EXPECT_EQ(run.cursor, (host::Cursor{24, 0}));
  expect_cells(run.screen.pixels, {{0, 0, 'U', 0x2B}, {23, 3, 'X', 0x2B}, {1, 0, ' ', 0}}, "scrolled");
  // The freed bottom row is filled with the attribute across the grid.
  for (int y = 24 * 8; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(run.screen.pixels[y * 320 + x], 0x2B) << x << "," << y;
  }
  // Glyph pixels carry the whole attribute byte as their colour, so they count together with the
  // filled row: the pixels of U and X plus 320 x 8 = 2560. The T must not contribute any more.
  EXPECT_EQ(run.screen.counts[0x2B], glyph_pixels("UX") + 320u * 8);
}

// The A in the last cell of the bottom row makes the window scroll at once, which lifts it to row
// 23. The B then lands at the start of the freed row 24 and leaves the cursor in column 1.
TEST(CharacterOutput, AWrapOnTheBottomRowScrollsTheWindow) {
  const ConsoleRun run = on_console({.screen = k40Columns, .attribute = 0x0A, .cursor = {24, 39}},
                                    [] { Write("AB"); });
  EXPECT_EQ(run.cursor, (host::Cursor{24, 1}));
  expect_cells(run.screen.pixels, {{23, 39, 'A', 0x0A}, {24, 0, 'B', 0x0A}}, "wrapped");
}

// The output buffer holds 128 characters, so the 200 are sent in more than one piece; the seam
// falls at row 3, column 8. The last character fills row 4 and wraps, hence the cursor at row 5,
// column 0.
TEST(CharacterOutput, AWriteLongerThanTheBufferArrivesWhole) {
  std::string text;
  for (int k = 0; k < 200; ++k) text += static_cast<char>('a' + k % 26);
  const ConsoleRun run = on_console({.screen = k40Columns}, [&] { Write(text); });
  EXPECT_EQ(run.cursor, (host::Cursor{5, 0}));
  for (int row = 0; row < 5; ++row) EXPECT_EQ(text_at(run.screen.pixels, row, 0, 40), text.substr(row * 40, 40));
}

TEST(CharacterOutput, AModeSwitchHomesTheCursorAndAClearLeavesIt) {
  const ConsoleRun run = on_console({.cursor = {7, 9}}, [] {
    Write("ab");
    // 32000 words are the 64000 bytes of the whole screen. Writing them does not touch the cursor,
    // so the next character goes to column 11, right after where "ab" stood.
    host::vram_fill_words(0, 32000, 0);  // what clr_gfx does
    Write("c");
    host::video_interrupt(0x0013);
    Write("d");
  });
  // The d at the top left shows that the mode switch homed the cursor, and the blank cell at
  // column 11 that it also wiped the c.
  expect_cells(run.screen.pixels, {{0, 0, 'd', 0x0E}, {7, 11, ' ', 0}}, "after the mode switch");
  EXPECT_EQ(run.cursor, (host::Cursor{0, 1}));
  // The same steps without the mode switch, since that switch erased the evidence of where the c
  // was drawn.
  const ConsoleRun cleared = on_console({.cursor = {7, 9}}, [] {
    Write("ab");
    host::vram_fill_words(0, 32000, 0);
    Write("c");
  });
  expect_cells(cleared.screen.pixels, {{7, 9, ' ', 0}, {7, 11, 'c', 0x0E}}, "after the clear");
}

// --- the break key while writing ------------------------------------------------

TEST(BreakKey, TakesEffectAfterTheNextWriteInItsAttribute) {
  // Delays and attribute changes do not look at the break flag; the write
  // after them completes, then "^C" and a line end follow.
  const ConsoleRun run = on_console({.cursor = {2, 4}}, [] {
    // The break is only noted at this point. Write("ok") is the first call to act on it, so "ok"
    // appears in full, and the program ends with code 255 before the last Write. "^C" takes colour
    // 0x0C because TextColor(12) ran in between.
    press_break();
    Delay(50);
    TextColor(12);
    Write("ok");
    Write("never");
  });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(text_at(run.screen.pixels, 2, 4, 6), "ok^C  ");
  expect_cells(run.screen.pixels, {{2, 6, '^', 0x0C}, {2, 7, 'C', 0x0C}}, "^C");
  EXPECT_EQ(run.cursor, (host::Cursor{3, 0}));
}

// The line end is output too, so it is carried out before the flag is looked at: the cursor goes
// to row 3, "^C" is written there, and its own line end leaves the cursor on row 4.
TEST(BreakKey, TakesEffectAfterALineEndHasMovedTheCursor) {
  const ConsoleRun run = on_console({.cursor = {2, 4}}, [] {
    press_break();
    WriteLn();
  });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(text_at(run.screen.pixels, 3, 0, 3), "^C ");
  EXPECT_EQ(run.cursor, (host::Cursor{4, 0}));
}

TEST(BreakKey, EndsALongWriteWhenTheBufferFirstFills) {
  const ConsoleRun run = on_console({.screen = k40Columns}, [] {
    press_break();
    // The flag is looked at when the first 128 characters go out. As 3 x 40 + 8 = 128, "^C"
    // follows in columns 8 and 9 of row 3, and the other 72 characters are dropped, which leaves
    // row 4 blank.
    Write(std::string(200, 'x'));
  });
  EXPECT_EQ(run.exit_code, 255);
  // 128 characters fill rows 0-2 and eight cells of row 3.
  EXPECT_EQ(text_at(run.screen.pixels, 2, 0, 40), std::string(40, 'x'));
  EXPECT_EQ(text_at(run.screen.pixels, 3, 0, 12), "xxxxxxxx^C  ");
  EXPECT_EQ(text_at(run.screen.pixels, 4, 0, 40), std::string(40, ' '));
}

TEST(BreakKey, IsIgnoredWhileCheckBreakIsFalse) {
  const ConsoleRun run = on_console({}, [] {
    // Has to be set in the body, because start-up turns CheckBreak on. The exit code of 0 shows
    // that the press did not end the program.
    CheckBreak = false;
    press_break();
    Write("ok");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(text_at(run.screen.pixels, 0, 0, 4), "ok  ");
}

// --- the line reader ---------------------------------------------------------------

using Keys = std::vector<host::Key>;
// Joins key lists so that a case reads in typing order. The left side is taken by value, so the
// shared constants below stay unchanged.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Builds one key per byte, character code first and scan code second. The cast to an unsigned byte
// matters for codes above 127, such as 0x82, which would be negative where char is signed.
Keys typed(std::string_view text) {
  Keys keys;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    keys.push_back({code, core::for_character(code)});
  }
  return keys;
}
const Keys kEnter{{13, core::kEnter}};
const Keys kBackspace{{8, core::kBackspace}};
const Keys kEsc{{27, core::kEsc}};
// A control key's character code is its letter's place in the alphabet: A is 1, D is 4, S is 19
// and Z is 26.
const Keys kCtrlA{{1, 0x1E}}, kCtrlC{{3, 0x2E}}, kCtrlD{{4, 0x20}}, kCtrlF{{6, 0x21}};
const Keys kCtrlS{{19, 0x1F}}, kCtrlZ{{26, 0x2C}}, kTab{{9, core::kTab}};
// Extended keys whose scan codes are also the codes of printable characters.
const Keys kF1{{0, core::kF1}}, kUp{{0, core::kUp}}, kLeft{{0, core::kLeft}}, kDelete{{0, core::kDelete}};

// Gives all keys time 0, so they are due from the start and the line reader takes them in list
// order.
std::vector<virt::ScriptedInput> at_start(const Keys& keys) {
  std::vector<virt::ScriptedInput> script;
  for (const host::Key& key : keys) script.push_back({0, virt::ScriptedInput::Kind::key, key});
  return script;
}

// The end screen's situation: the line is echoed from row 4, column 25.
const ConsoleSetup kEndScreen{.attribute = 0x09, .cursor = {4, 25}};

// Replaces any script already in the setup. A test that needs a break key or later times must
// build its script itself and call on_console.
ConsoleRun read_line(const Keys& keys, ConsoleSetup setup = kEndScreen) {
  setup.script = at_start(keys);
  return on_console(setup, [] { ReadLn(); });
}

// Erased characters stay available until something is typed over them. In the "aXc" case, two
// Backspaces after "abc" leave "a", the X takes the place of the b, and Ctrl+F continues behind
// the X and brings back only the c.
TEST(LineReader, EditingKeys) {
  struct Case {
    const char* name;
    Keys keys;
    std::string line;  // what was typed, without the line end
    std::string echo;  // row 4 from column 25
    std::size_t keys_left = 0;
  };
  const Case cases[] = {
      {"Enter alone", kEnter, "", "     "},
      {"printable keys are stored and echoed", typed("abc") + kEnter, "abc", "abc  "},
      {"Backspace with nothing typed does nothing", kBackspace + kBackspace + typed("ab") + kEnter, "ab", "ab   "},
      {"Backspace erases the last character", typed("abc") + kBackspace + kEnter, "ab", "ab   "},
      {"Ctrl+S is Backspace", typed("abc") + kCtrlS + kEnter, "ab", "ab   "},
      {"Esc erases everything typed", typed("abc") + kEsc + typed("d") + kEnter, "d", "d    "},
      {"Ctrl+A is Esc", typed("abc") + kCtrlA + kEnter, "", "     "},
      {"Ctrl+Z, Ctrl+C, Tab, function and cursor keys are ignored",
       typed("a") + kCtrlZ + kCtrlC + kTab + kF1 + kUp + kLeft + kDelete + typed("b") + kEnter, "ab", "ab   "},
      {"Ctrl+D brings back one erased character", typed("abc") + kBackspace + kBackspace + kCtrlD + kEnter, "ab",
       "ab   "},
      {"Ctrl+F brings back every erased character", typed("abc") + kEsc + kCtrlF + kEnter, "abc", "abc  "},
      {"Ctrl+D and Ctrl+F with nothing erased do nothing", typed("ab") + kCtrlD + kCtrlF + kEnter, "ab", "ab   "},
      {"Ctrl+F brings back what was not typed over", typed("abc") + kBackspace + kBackspace + typed("X") + kCtrlF + kEnter,
       "aXc", "aXc  "},
      {"codes above 127 are printable", typed("\x82\xE1") + kEnter, "\x82\xE1", "\x82\xE1   "},
      {"keys after the Enter stay queued", typed("ab") + kEnter + typed("cd"), "ab", "ab   ", 2},
  };
  for (const Case& c : cases) {
    const ConsoleRun run = read_line(c.keys);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    // The stored line includes the carriage return and line feed that Enter adds, so even an empty
    // line leaves two bytes.
    EXPECT_EQ(run.input, c.line + "\r\n") << c.name;
    for (std::size_t k = 0; k < c.echo.size(); ++k) {
      const Cell cell = cell_at(run.screen.pixels, 4, 25 + static_cast<int>(k));
      EXPECT_EQ(cell.code, static_cast<unsigned char>(c.echo[k])) << c.name << ": column " << 25 + k;
      if (c.echo[k] != ' ') {
        EXPECT_EQ(int(cell.colour), 0x09) << c.name;
      }
    }
    // Only the glyphs of the final line may be lit on the whole screen. This catches remains of
    // erased characters and any echo of ignored keys outside the five cells checked above.
    EXPECT_EQ(run.screen.counts[0], 64000u - glyph_pixels(c.line)) << c.name << ": something else was drawn";
    EXPECT_EQ(run.cursor, (host::Cursor{5, 0})) << c.name;
    EXPECT_EQ(run.keys_left.size(), c.keys_left) << c.name;
  }
}

// The reader accepts 126 characters, which with the line end make 128 bytes. The Z is the 127th
// and must be neither stored nor echoed, yet the Enter after it still ends the line.
TEST(LineReader, DropsThe127thPrintableKey) {
  // A 40-column window keeps the whole echo on the grid: 15 cells of row 4,
  // rows 5 and 6, and 31 cells of row 7.
  ConsoleSetup setup = kEndScreen;
  setup.screen = k40Columns;
  const ConsoleRun run = read_line(typed(std::string(126, 'x') + "Z") + kEnter, setup);
  EXPECT_EQ(run.input, std::string(126, 'x') + "\r\n");
  EXPECT_EQ(text_at(run.screen.pixels, 4, 25, 15), std::string(15, 'x'));
  EXPECT_EQ(text_at(run.screen.pixels, 5, 0, 40), std::string(40, 'x'));
  EXPECT_EQ(text_at(run.screen.pixels, 6, 0, 40), std::string(40, 'x'));
  EXPECT_EQ(text_at(run.screen.pixels, 7, 0, 40), std::string(31, 'x') + std::string(9, ' '));
  // The x's fill 15 + 40 + 40 + 31 = 126 cells. An exact pixel count shows that the Z was not
  // drawn elsewhere either.
  EXPECT_EQ(run.screen.counts[0x09], glyph_pixels(std::string(126, 'x')));
  EXPECT_EQ(run.cursor, (host::Cursor{8, 0}));
}

TEST(LineReader, ABreakWritesCaretCRightAfterTheEchoAndDiscardsTheQueue) {
  ConsoleSetup setup = kEndScreen;
  setup.script = at_start(typed("ab"));
  setup.script.push_back({ms(1), virt::ScriptedInput::Kind::break_key, {0, 0}});
  // These keys have the same time as the break but stand behind it in the script. They must not be
  // echoed after "ab", nor be left in the queue when the run ends.
  for (const host::Key& key : typed("cd") + kEnter) setup.script.push_back({ms(1), virt::ScriptedInput::Kind::key, key});
  const ConsoleRun run = on_console(setup, [] { ReadLn(); });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(text_at(run.screen.pixels, 4, 25, 6), "ab^C  ");
  expect_cells(run.screen.pixels, {{4, 27, '^', 0x09}, {4, 28, 'C', 0x09}}, "^C");
  EXPECT_EQ(run.cursor, (host::Cursor{5, 0}));
  EXPECT_TRUE(run.keys_left.empty());
}

// An extended key is one entry in the queue but takes two ReadKey calls: first 0, then the scan
// code. The 0 is needed to tell it from a character with the same code. Three calls therefore use
// up two keys.
TEST(LineReader, ReadKeyHandsOutAnExtendedKeyInTwoHalves) {
  ConsoleSetup setup = kEndScreen;
  setup.script = at_start(kF1 + typed("a"));
  std::vector<int> got;
  on_console(setup, [&] {
    for (int k = 0; k < 3; ++k) got.push_back(ReadKey());
  });
  EXPECT_EQ(got, (std::vector<int>{0, core::kF1, 'a'}));
}

// --- start-up -----------------------------------------------------------------------

TEST(StartUp, WindowAndAttributeComeFromTheScreen) {
  // wind_max holds the last row in the high byte and the last column in the low byte, both counted
  // from 0: 0x184F is row 24, column 79; 0x1827 is row 24, column 39; 0x314F is row 49, column 79.
  struct Case {
    const char* name;
    vga::StartupScreen screen;
    std::uint8_t mode_after;
    std::uint16_t wind_max;
    std::uint8_t text_attr;
  };
  const Case cases[] = {
      {"80 x 25 colour text", {}, 3, 0x184F, 0x07},
      {"a graphics mode is switched to 80 x 25 text", {.mode = 0x13, .rows = 50}, 3, 0x184F, 0x07},
      {"a 40-column mode", {.mode = 1}, 1, 0x1827, 0x07},
      {"mode 0 is 40 columns too", {.mode = 0}, 0, 0x1827, 0x07},
      {"a 50-row mode", {.mode = 3, .rows = 50}, 3, 0x314F, 0x07},
      {"monochrome text", {.mode = 7}, 7, 0x184F, 0x07},
      {"an adapter that gives no row count is taken as 25 rows", {.mode = 3, .rows = 1}, 3, 0x184F, 0x07},
      {"the blink bit of the attribute is cleared", {.attribute = 0x9E}, 3, 0x184F, 0x1E},
      {"a background comes along", {.attribute = 0x4F}, 3, 0x184F, 0x4F},
  };
  for (const Case& c : cases) {
    // Does not use on_console, whose switch to mode 0x13 would hide the mode that start-up leaves
    // behind.
    virt::VirtualMachine machine({.screen = c.screen});
    machine.run([] {
      // Both flags are set to the opposite of what start-up should leave, so the checks below
      // cannot pass on values that were already there.
      DirectVideo = false;
      CheckEOF = true;
      crt_startup();
    });
    EXPECT_EQ(int(machine.adapter().mode()), c.mode_after) << c.name;
    EXPECT_EQ(WindMin, 0) << c.name;
    EXPECT_EQ(WindMax, c.wind_max) << c.name;
    EXPECT_EQ(int(TextAttr), c.text_attr) << c.name;
    EXPECT_TRUE(DirectVideo) << c.name;
    EXPECT_FALSE(CheckEOF) << c.name;
    EXPECT_TRUE(CheckBreak) << c.name;
    EXPECT_FALSE(crt_break_pending()) << c.name;
    EXPECT_NE(machine.break_vector(), nullptr) << c.name;
  }
}

// --- the run time ----------------------------------------------------------------------

void previous_break_handler() {}
// Kept outside the test so that the lambdas, which capture nothing, can write to it.
host::BreakHandler vector_while_running = nullptr;

// The vector is looked at three times: the previous handler is installed before the run, another
// non-null one is in place while the program runs, and the previous one is back afterwards.
TEST(RunTime, GivesTheBreakVectorBackAtExit) {
  virt::VirtualMachine machine({});
  machine.set_break_vector(previous_break_handler);
  const int code = machine.run([] { RunProgram([] { vector_while_running = host::break_vector(); }); });
  EXPECT_EQ(code, 0);
  EXPECT_NE(vector_while_running, nullptr);
  EXPECT_NE(vector_while_running, &previous_break_handler);
  EXPECT_EQ(machine.break_vector(), &previous_break_handler);
}

// The body writes nothing after the press, so no Write can notice the flag. The "^C" and the exit
// code 255 come from the closing of Output when the body has returned.
TEST(RunTime, ClosingOutputLooksAtTheBreakFlagOnceMore) {
  virt::VirtualMachine machine({});
  const int code = machine.run([] {
    RunProgram([] {
      host::video_interrupt(0x0013);
      core::current_machine().press_break();
    });
  });
  EXPECT_EQ(code, 255);
  vga::Screen screen;
  machine.adapter().copy_screen(screen);
  EXPECT_EQ(text_at(screen.pixels, 0, 0, 3), "^C ");
  EXPECT_EQ(cell_at(screen.pixels, 0, 0).colour, 0x07);
}

TEST(RunTime, WithoutANumericCoprocessorEndsBeforeTheShow) {
  // Each screen catches a different step that must not run: start-up would change mode 0x13 to 3,
  // and the show's own mode switch would change the default text mode to 0x13.
  for (const vga::StartupScreen screen : {vga::StartupScreen{}, vga::StartupScreen{.mode = 0x13}}) {
    std::string out;
    virt::VirtualMachine machine({.screen = screen,
                                 .coprocessor = false,
                                 .standard_output = [&out](std::string_view text) { out += text; }});
    EXPECT_EQ(machine.run(nomwyck2_program), 255);
    EXPECT_EQ(out, "Numeric co-processor required\n");
    // Neither the console's start-up nor the show's mode(19) ran.
    EXPECT_EQ(int(machine.adapter().mode()), int(screen.mode));
    // No virtual time has passed and no break handler was installed, so the program ended at the
    // coprocessor check, with only the message sent to standard output.
    EXPECT_EQ(machine.now(), 0);
    EXPECT_EQ(machine.break_vector(), nullptr);
  }
}

}  // namespace
