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
