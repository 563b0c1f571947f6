#include "pp/platform/text.h"

#include <gtest/gtest.h>

namespace pp {
namespace {

TEST(TextLines, EveryLineEndCounts) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {std::string("a\0b", 3), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(textLines(c.text), c.want) << c.text;
}

TEST(ControlAt, C0DelAndC1AsUtf8ButNoOtherText) {
  struct Case {
    std::string text;
    std::size_t at, want;
  } cases[] = {
      {"a\x01" "b", 1, 1},        {"\x1b[2J", 0, 1},   {"\t", 0, 1},         {"\x7f", 0, 1},
      {"\xc2\x80", 0, 2},      {"x\xc2\x9b", 1, 2}, {"\xc2\xa0", 0, 0},   {"\xc2", 0, 0},
      {"\xc3\xbc", 0, 0},      {"\x9b", 0, 0},      {"a", 0, 0},          {"a", 1, 0},
      {" ", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(controlAt(c.text, c.at), c.want) << testing::PrintToString(c.text) << " at " << c.at;
}

TEST(ReplaceWhere, EachFoundCharacterBecomesOneSubstitute) {
  EXPECT_EQ(replaceWhere("a\x01" "b\xc2\x9b" "c\xc3\xbc\x7f", controlAt, '?'), "a?b?c\xc3\xbc?");
  EXPECT_EQ(replaceWhere("", controlAt, '?'), "");
  EXPECT_EQ(escapedControls("a\x1b]0;x\x07" "b\xc2\x9b" "c\xc3\xbc\x7f"), "a\\x1b]0;x\\x07b\\u009bc\xc3\xbc\\x7f");
  EXPECT_EQ(escapedControls("plain"), "plain");
  EXPECT_EQ(replaceWhere("\xc2", controlAt, '?'), "\xc2");
}

}  // namespace
}  // namespace pp
