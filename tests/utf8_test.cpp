// UTF-8 as typed text and key scripts arrive and terminal output leaves.
#include <gtest/gtest.h>

#include "utf8.h"

namespace {

TEST(Utf8, EncodesAndDecodesEveryLength) {
  for (char32_t c : {U'A', U'é', U'░', U'₧', U'\U0001F600'}) {
    std::string bytes;
    append_utf8(bytes, c);
    std::string_view rest = bytes;
    EXPECT_EQ(take_utf8(rest), c);
    EXPECT_TRUE(rest.empty());
  }
}

TEST(Utf8, MalformedInputGivesNothingAndMovesOneByte) {
  const char* cases[] = {"\x80", "\xC3", "\xC3(", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const char* bytes : cases) {
    std::string_view rest = bytes;
    const std::size_t before = rest.size();
    EXPECT_EQ(take_utf8(rest), std::nullopt) << bytes;
    EXPECT_EQ(rest.size(), before - 1);
  }
}

}  // namespace

// Bytes from outside, escaped for messages.
#include "printable.h"

namespace {

TEST(Printable, EscapesWhatWouldBreakALineOrDriveTheTerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"show.avi", "show.avi"},
      {"caf\xC3\xA9 \xE2\x96\x91.png", "caf\xC3\xA9 \xE2\x96\x91.png"},  // UTF-8 stays
      {"5:\\q", "5:\\q"},                                              // backslashes stay
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xC2\x9B", "c1 \\xC2\\x9B"},  // U+009B, the one-byte CSI
      {"bad \xFF\xC3", "bad \\xFF\\xC3"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(printable(raw), shown) << shown;
}

}  // namespace
