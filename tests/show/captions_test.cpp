// The five caption screens as a viewer sees them in the displayed frames:
// every caption at its row, columns and colour byte from the frame after it
// is written until the scene cut that removes it, the title's fade through
// palette entry 1, the captions that stand over flash phases 5 and 7, and
// the title's colour for each start-up background.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "glyphs.h"
#include "show_run.h"
#include "show_timeline.h"

namespace {

using vga::Rgb;
using core::Ticks;

constexpr SceneTimes kAt = scene_times();
constexpr Rgb kBlack{0, 0, 0};

struct Caption {
  const char* name;
  std::string_view text;
  int row;
  std::uint8_t colour;
  Ticks written;
  Ticks removed;  // the scene cut that clears it; 0: it stays
};

const Caption kCaptions[] = {
    {"title", "            V     E     X       ", 9, 0x01, 0, kAt.cut1},
    {"presents", "         Nomwyck / Vex  Presents", 2, 0x0C, kAt.screen2, kAt.cut3},
    {"show name", "         Blinkra  Fervor", 6, 0x07, kAt.show_name, kAt.cut3},
    {"whee", "      Wheeeeeeeeeee!!!!!", 7, 0x82, kAt.screen3, kAt.credits},
    {"contribution", " This Was My contribution to   ", 6, 0x06, kAt.credits, kAt.end_screen},
    {"party", "           Talm Party v4.0 ", 10, 0x0B, kAt.credits + ms(3000), kAt.end_screen},
    {"product", "     ???? A Vex Product ????", 14, 0x81, kAt.credits + ms(4400), kAt.end_screen},
    {"help", "   Some Code Help From Olpan And Jup  ", 18, 0x06, kAt.credits + ms(5700), kAt.end_screen},
    {"farewell", "           see Y`a  Later ", 22, 0x0C, kAt.credits + ms(7000), kAt.end_screen},
    {"end", "           The       End ", 4, 0x09, kAt.end_screen, 0},
};

// The first frame that begins after `t`, and so shows what was done at `t`.
std::int64_t first_frame_after(Ticks t) { return core::latest_frame_begun(t) + 1; }
// The last frame that begins at or before `t`: what stood just before `t`.
std::int64_t last_frame_before(Ticks t) { return first_frame_after(t) - 1; }

std::string padded(std::string_view text) { return std::string(text) + std::string(40 - text.size(), ' '); }

// Whether row `row` shows exactly `text` from column 0, every glyph in `colour`.
::testing::AssertionResult shows(const vga::Pixels& pixels, int row, std::string_view text, std::uint8_t colour) {
  const std::string got = text_at(pixels, row, 0, 40);
  if (got != padded(text)) return ::testing::AssertionFailure() << "row " << row << " reads \"" << got << "\"";
  for (int column = 0; column < static_cast<int>(text.size()); ++column) {
    const Cell cell = cell_at(pixels, row, column);
    if (cell.code != ' ' && cell.colour != colour) {
      return ::testing::AssertionFailure() << "column " << column << " in colour " << int(cell.colour);
    }
  }
  return ::testing::AssertionSuccess();
}

class CaptionScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ShowRun(run_show({}, core::kTicksPerSecond)); }
  static void TearDownTestSuite() { delete run_; }
  static const ShowRun& run() { return *run_; }
  static const vga::Pixels& pixels_of(std::int64_t frame) {
    return run().pixels_at(core::frame_start(frame));
  }

 private:
  static ShowRun* run_;
};
ShowRun* CaptionScreens::run_ = nullptr;

TEST_F(CaptionScreens, TheShowRanItsWholeLength) {
  EXPECT_EQ(run().exit_code, 0);
  EXPECT_EQ(run().end, kAt.end_screen);
  EXPECT_EQ(run().standard_output, "");
}

TEST_F(CaptionScreens, EachCaptionStandsAtItsPlaceFromItsWriteToItsCut) {
  for (const Caption& c : kCaptions) {
    SCOPED_TRACE(c.name);
    const std::int64_t first = first_frame_after(c.written);
    const std::int64_t last = c.removed != 0 ? last_frame_before(c.removed) : run().log.rows.back().number;
    if (first > 0) {
      EXPECT_FALSE(shows(pixels_of(first - 1), c.row, c.text, c.colour)) << "already there before it was written";
    }
    // Every picture shown from the first frame to the last.
    EXPECT_TRUE(shows(pixels_of(first), c.row, c.text, c.colour)) << "frame " << first;
    for (auto it = run().log.pictures.upper_bound(first); it != run().log.pictures.end() && it->first <= last; ++it) {
      ASSERT_TRUE(shows(it->second, c.row, c.text, c.colour)) << "frame " << it->first;
    }
    if (c.removed != 0) {
      EXPECT_FALSE(shows(pixels_of(last + 1), c.row, c.text, c.colour)) << "still there after its cut";
    }
    // Every caption is drawn on black.
    EXPECT_EQ(run().log.rows[first].entry0, kBlack);
  }
}

TEST_F(CaptionScreens, NothingElseIsOnTheScreen) {
  // At the moment each caption has just appeared, the pixels of every colour
  // are exactly those of the captions standing then.
  for (const Caption& c : kCaptions) {
    SCOPED_TRACE(c.name);
    const std::int64_t frame = first_frame_after(c.written);
    vga::IndexCounts want{};
    want[0] = 64000;
    for (const Caption& other : kCaptions) {
      if (other.written <= c.written && (other.removed == 0 || other.removed > c.written)) {
        want[other.colour] += glyph_pixels(other.text);
        want[0] -= glyph_pixels(other.text);
      }
    }
    EXPECT_EQ(run().log.rows[frame].counts, want);
  }
}

TEST_F(CaptionScreens, TheTitleFadesInFourFramesAStep) {
  // Entry 1 is black when the title is drawn at time 0; level k is set at
  // the fourth retrace of step k and shown from frame 4 (k + 1): levels 0 and
  // 1 to 62 hold four frames each, 63 (white) arrives with frame 256.
  const std::int64_t cut = last_frame_before(kAt.cut1);
  for (std::int64_t f = 0; f <= cut; ++f) {
    const auto level = static_cast<std::uint8_t>(std::clamp<std::int64_t>(f / 4 - 1, 0, 63));
    ASSERT_EQ(run().log.rows[f].entry1, (Rgb{level, level, level})) << "frame " << f;
    ASSERT_EQ(run().log.rows[f].entry0, kBlack) << "frame " << f;
    ASSERT_EQ(run().log.rows[f].counts[1], glyph_pixels(kCaptions[0].text)) << "frame " << f;
  }
  EXPECT_EQ(run().log.rows[255].entry1, (Rgb{62, 62, 62}));
  EXPECT_EQ(run().log.rows[256].entry1, (Rgb{63, 63, 63}));
  // Scene cut 1 gives entry 1 its default colour back.
  EXPECT_EQ(run().log.rows[cut + 1].entry1, vga::kDefaultPalette[1]);
}

TEST_F(CaptionScreens, CaptionsStandOverFlashPhasesFiveAndSevenInTheirOwnColours) {
  struct Over {
    const char* phase;
    Ticks from, to;
    std::vector<const Caption*> captions;
  };
  const Over overs[] = {
      {"flash phase 5", kAt.phase5, kAt.cut3, {&kCaptions[1], &kCaptions[2]}},
      {"flash phase 7", kAt.screen3 + ms(1300), kAt.credits, {&kCaptions[3]}},
  };
  for (const Over& o : overs) {
    SCOPED_TRACE(o.phase);
    std::set<std::tuple<int, int, int>> background;
    for (std::int64_t f = first_frame_after(o.from); f <= last_frame_before(o.to); ++f) {
      const FrameRow& row = run().log.rows[f];
      background.insert({row.entry0.r, row.entry0.g, row.entry0.b});
      for (const Caption* c : o.captions) ASSERT_EQ(row.counts[c->colour], glyph_pixels(c->text)) << "frame " << f;
    }
    EXPECT_GE(background.size(), 4u) << "the background did not flash";
    const vga::Palette& palette = run().palette_at(core::frame_start(last_frame_before(o.to)));
    for (const Caption* c : o.captions) EXPECT_EQ(palette[c->colour], vga::kDefaultPalette[c->colour]) << c->name;
  }
}

TEST_F(CaptionScreens, TheEndScreenStaysAfterTheProgram) {
  EXPECT_TRUE(shows(run().final_screen.pixels, 4, kCaptions[9].text, 0x09));
  EXPECT_EQ(run().final_screen.counts[0x09], glyph_pixels(kCaptions[9].text));
  EXPECT_EQ(run().final_screen.palette, vga::kDefaultPalette);
  // The Enter that ended the line input moved the cursor to the next row.
  EXPECT_EQ(run().final_cursor.row, 5);
  EXPECT_EQ(run().final_cursor.column, 0);
}

// The title's colour byte keeps the start-up background: with background b
// it is 16 b + 1, an entry the fade does not touch, so the title shows at
// once in that entry's default colour. From caption screen 2 on nothing
// depends on the start-up attribute.
TEST(StartupBackground, DecidesTheTitlesColourAndNothingLater) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x07, 0x01}, {0x87, 0x01}, {0x17, 0x11}, {0x4E, 0x41}, {0x70, 0x71}, {0xF0, 0x71}};
  const std::uint32_t title_pixels = glyph_pixels(kCaptions[0].text);
  for (const auto& [attribute, title_colour] : cases) {
    SCOPED_TRACE(::testing::Message() << "start-up attribute " << int(attribute));
    const ShowRun run = run_show({.screen = {.attribute = attribute}});
    EXPECT_EQ(run.exit_code, 0);
    const vga::Pixels& title = run.pixels_at(core::frame_start(0));
    EXPECT_TRUE(shows(title, 9, kCaptions[0].text, title_colour));
    if (title_colour != 0x01) {
      const vga::Palette& during_fade = run.palette_at(core::frame_start(128));
      EXPECT_EQ(during_fade[title_colour], vga::kDefaultPalette[title_colour]);
      EXPECT_EQ(run.log.rows[0].counts[title_colour], title_pixels);
    }
    EXPECT_TRUE(shows(run.pixels_at(kAt.show_name + ms(1)), 2, kCaptions[1].text, 0x0C));
    EXPECT_TRUE(shows(run.final_screen.pixels, 4, kCaptions[9].text, 0x09));
  }
}

}  // namespace
