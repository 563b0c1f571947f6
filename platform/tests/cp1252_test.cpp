#include "pp/platform/cp1252.h"

#include <gtest/gtest.h>

namespace pp {
namespace {

TEST(Cp1252, RoundTripsEveryDefinedByte) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, char(b));
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(one)), one) << b;
  }
  EXPECT_EQ(cp1252ToUtf8("Zeit wei\xDF: "), "Zeit weiß: ");
  EXPECT_EQ(cp1252ToUtf8("\x80\x9F"), "€Ÿ");
  EXPECT_EQ(utf8ToCp1252("weiß €"), "wei\xDF \x80");
}

TEST(Cp1252, UnmappableAndBrokenUtf8BecomeQuestionMarks) {
  EXPECT_EQ(utf8ToCp1252("a♞b"), "a?b");
  EXPECT_EQ(utf8ToCp1252("a\xC3"), "a?");          // cut sequence
  EXPECT_EQ(utf8ToCp1252("a\xC0\xAF" "b"), "a?b");  // over-long "/"
  EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80"), "?");
}

TEST(Utf8, OutsideTextIsKeptWhenWellFormedAndReadAsCodePageOtherwise) {
  EXPECT_TRUE(isValidUtf8("K\xC3\xB6nig \xE2\x82\xAC"));
  EXPECT_FALSE(isValidUtf8("K\xF6nig"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isValidUtf8("\xC3"));            // cut
  EXPECT_EQ(textAsUtf8("K\xC3\xB6nig"), "K\xC3\xB6nig");
  EXPECT_EQ(textAsUtf8("K\xF6nig \x80"), "K\xC3\xB6nig \xE2\x82\xAC");
}

}  // namespace
}  // namespace pp

namespace pp {
namespace {
TEST(Utf8, PrefixCutsAtCharacterBoundaries) {
  struct Case {
    const char* text;
    std::size_t chars;
    const char* want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"M\xC3\xBCller", 2, "M\xC3\xBC"},  // the umlaut whole, not one byte of it
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
      {"x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Prefix(c.text, c.chars), c.want) << c.text << " " << c.chars;
}
}  // namespace
}  // namespace pp
