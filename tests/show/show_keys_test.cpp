// The keyboard and the break key during the whole show, as scripted runs on
// the virtual host: a break key is acted on at the next caption output or
// key read, and keys typed during the show wait for the end screen's line
// input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scancodes.h"
#include "glyphs.h"
#include "nomwyck2.h"
#include "show_run.h"
#include "show_timeline.h"

namespace {

using vga::Rgb;
using virt::ScriptedInput;
using core::Ticks;

constexpr SceneTimes kAt = scene_times();

std::vector<ScriptedInput> typed_at(Ticks at, std::string_view text) {
  std::vector<ScriptedInput> script;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    script.push_back({at, ScriptedInput::Kind::key, {code, core::for_character(code)}});
  }
  return script;
}
// A text row of the 40-column grid that reads `text` from column 0.
std::string row_reading(std::string_view text) { return std::string(text) + std::string(40 - text.size(), ' '); }

ScriptedInput break_at(Ticks at) { return {at, ScriptedInput::Kind::break_key, {0, 0}}; }

std::vector<ScriptedInput> operator+(std::vector<ScriptedInput> a, const std::vector<ScriptedInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BreakKey, EndsTheShowAtTheNextCaptionOutput) {
  struct Case {
    const char* name;
    Ticks pressed;
    Ticks ends;  // when the output that notices it is written
    int row, column;   // where "^C" lands
    std::uint8_t colour;
    Rgb background;    // palette entry 0 at the end
  };
  const Case cases[] = {
      {"at program start: caption screen 2's first line end", 0, kAt.screen2, 1, 0, 0x0C, {53, 4, 63}},
      {"during the title fade: caption screen 2's first line end", ms(1000), kAt.screen2, 1, 0, 0x0C, {53, 4, 63}},
      {"during flash phase 1: the same", kAt.cut1 + ms(100), kAt.screen2, 1, 0, 0x0C, {53, 4, 63}},
      {"during flash phase 4: the same", kAt.screen2 - ms(10), kAt.screen2, 1, 0, 0x0C, {53, 4, 63}},
      {"during caption screen 2's delay: its next line end", kAt.screen2 + ms(1000), kAt.show_name, 3, 0, 0x0C,
       {0, 0, 0}},
      {"during flash phase 5: caption screen 3's first line end", kAt.phase5 + ms(100), kAt.screen3, 1, 0, 0x82,
       {4, 63, 0}},
      {"during flash phase 7: the credits' first line end", kAt.screen3 + ms(2000), kAt.credits, 1, 0, 0x06,
       {0, 0, 0}},
      {"after the last credit: the end screen's first line end", kAt.credits + ms(7500), kAt.end_screen, 1, 0, 0x0C,
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowRun run = run_show({.script = {break_at(c.pressed)}});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.end, c.ends);
    const vga::Screen& screen = run.final_screen;
    EXPECT_EQ(text_at(screen.pixels, c.row, c.column, 3), "^C ");
    EXPECT_EQ(cell_at(screen.pixels, c.row, c.column).colour, c.colour);
    EXPECT_EQ(cell_at(screen.pixels, c.row, c.column + 1).colour, c.colour);
    EXPECT_EQ(screen.palette[0], c.background);
    // A line end follows the "^C".
    EXPECT_EQ(run.final_cursor.row, c.row + 1);
    EXPECT_EQ(run.final_cursor.column, 0);
    EXPECT_EQ(run.standard_output, "");
  }
}

TEST(BreakKey, FromFlashPhaseOneLeavesOnlyCaretCOnTheLastFlashColour) {
  const ShowRun run = run_show({.script = {break_at(kAt.cut1 + ms(100))}});
  ASSERT_EQ(run.exit_code, 255);
  vga::IndexCounts want{};
  want[0x0C] = glyph_pixels("^C");
  want[0] = 64000 - want[0x0C];
  EXPECT_EQ(run.final_screen.counts, want);
}

TEST(BreakKey, DuringTheLineInputWritesCaretCAfterTheEcho) {
  const Ticks pressed = kAt.end_screen + 40 * core::kTicksPerSecond;
  const ShowRun run = run_show({.script = typed_at(ms(20000), "hi") + std::vector{break_at(pressed)} +
                                          typed_at(pressed, "more\r")});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.end, pressed);
  EXPECT_EQ(text_at(run.final_screen.pixels, 4, 0, 40), row_reading("           The       End hi^C"));
  for (int column = 25; column < 29; ++column) EXPECT_EQ(cell_at(run.final_screen.pixels, 4, column).colour, 0x09);
  EXPECT_EQ(run.final_cursor.row, 5);
  EXPECT_EQ(run.final_cursor.column, 0);
}

TEST(BreakKey, ABreakBeforeTheKeyIsHookedIsKeptForTheFirstCheck) {
  // The break comes while the program is starting, before the console
  // library has installed its handler: the handler gets it when installed,
  // and the title's first line end ends the program.
  ShowRun run;
  virt::VirtualMachine machine({}, &run.log);
  machine.press_break();
  run.exit_code = machine.run(nomwyck2_program);
  machine.adapter().copy_screen(run.final_screen);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(machine.now(), 0);
  EXPECT_EQ(text_at(run.final_screen.pixels, 1, 0, 3), "^C ");
  EXPECT_EQ(cell_at(run.final_screen.pixels, 1, 0).colour, 0x01);
}

TEST(BreakKey, ASecondBreakWhileTheFirstIsPendingStopsTheShowAtOnce) {
  struct Case {
    const char* name;
    std::vector<ScriptedInput> script;
    Ticks ends;
  };
  const Ticks in_phase1 = kAt.cut1 + ms(100);
  const Ticks in_delay = kAt.screen2 + ms(500);
  const Case cases[] = {
      {"both during flash phase 1", {break_at(in_phase1), break_at(in_phase1 + ms(2000))}, in_phase1 + ms(2000)},
      {"at the same instant", {break_at(in_phase1), break_at(in_phase1)}, in_phase1},
      {"both in caption screen 2's delay", {break_at(in_delay), break_at(in_delay + ms(1000))}, in_delay + ms(1000)},
      {"a third changes nothing", {break_at(ms(10)), break_at(ms(20)), break_at(ms(30))}, ms(20)},
  };
  const ShowRun plain = run_show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowRun run = run_show({.script = c.script}, ms(1000));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.end, c.ends);
    // Nothing more is drawn: the screen stays as it was when the second
    // break came, without a "^C", and the tail after it shows that.
    EXPECT_EQ(run.final_screen.pixels, plain.pixels_at(c.ends));
    EXPECT_EQ(run.final_screen.palette, plain.palette_at(c.ends));
    EXPECT_EQ(run.log.rows.back().start, core::frame_start((c.ends + ms(1000) - core::kFrameStartDelay) / core::kFramePeriod));
    EXPECT_EQ(run.standard_output, "");
  }
}

// A later scripted key keeps the machine from typing Enter by itself, so
// only an Enter of the script can end the line input on time.
TEST(TypeAhead, AnEnterTypedDuringTheShowEndsTheEndScreenAtOnce) {
  const ShowRun run = run_show({.script = typed_at(ms(20000), "\r") + typed_at(ms(200000), "z")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.end, kAt.end_screen);
  EXPECT_EQ(text_at(run.final_screen.pixels, 4, 0, 40), row_reading("           The       End"));
  EXPECT_EQ(run.final_cursor.row, 5);
}

TEST(TypeAhead, TextTypedDuringTheShowIsEchoedAfterTheEndCaption) {
  const Ticks enter = kAt.end_screen + 10 * core::kTicksPerSecond;
  const ShowRun run = run_show({.script = typed_at(ms(3000), "he") + typed_at(kAt.phase5 + ms(50), "llo") +
                                          typed_at(enter, "\r")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.end, enter);
  EXPECT_EQ(text_at(run.final_screen.pixels, 4, 0, 40), row_reading("           The       End hello"));
  EXPECT_EQ(run.final_screen.counts[0x09], glyph_pixels("TheEndhello"));
  // The keys changed nothing that was shown before the end screen.
  const ShowRun plain = run_show();
  const std::int64_t frames = plain.frame_at(kAt.end_screen).number;
  for (std::int64_t f = 0; f <= frames; ++f) {
    ASSERT_EQ(run.log.rows[f].entry0, plain.log.rows[f].entry0) << "frame " << f;
    ASSERT_EQ(run.log.rows[f].entry1, plain.log.rows[f].entry1) << "frame " << f;
    ASSERT_EQ(run.log.rows[f].counts, plain.log.rows[f].counts) << "frame " << f;
  }
}

TEST(TypeAhead, AnEnterAmongTheTypedKeysEndsTheLineThere) {
  const ShowRun run = run_show({.script = typed_at(ms(20000), "ab\rcd") + typed_at(ms(200000), "z")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.end, kAt.end_screen);
  EXPECT_EQ(text_at(run.final_screen.pixels, 4, 0, 40), row_reading("           The       End ab"));
}

TEST(TypeAhead, AFortyColumnStartUpWrapsTheEchoAtColumn39) {
  const ShowRun run = run_show({.screen = {.mode = 1}, .script = typed_at(ms(20000), "abcdefghijklmnopqrst\r")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(text_at(run.final_screen.pixels, 4, 25, 15), "abcdefghijklmno");
  EXPECT_EQ(text_at(run.final_screen.pixels, 5, 0, 6), "pqrst ");
  EXPECT_EQ(run.final_cursor.row, 6);
}

}  // namespace
