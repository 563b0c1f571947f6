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

// One meaning of "blank" for every layer: spaces, tabs, line ends and the
// other C0 controls go at both ends; inner blanks and UTF-8 stay.
TEST(Trimmed, BlanksAndControlsAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a@b.de  ", "a@b.de"},
      {"\ta@b.de\r\n", "a@b.de"},
      {"\x01" "a b\x1f", "a b"},
      {"\xc3\xa4 ", "\xc3\xa4"},
      {"a\x7f", "a\x7f"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(trimmed(in), want) << in;
    EXPECT_EQ(trimmedView(in), want) << in;
  }
}

TEST(AsciiCase, OnlyLettersAToZChange) {
  struct Case {
    std::string text, lower, upper;
  } cases[] = {
      {"AUTH Login", "auth login", "AUTH LOGIN"},
      {"@Z[`a{", "@z[`a{", "@Z[`A{"},                          // the neighbours of A-Z and a-z stay
      {"\xc3\x84\xc3\xa4\xc4", "\xc3\x84\xc3\xa4\xc4", "\xc3\x84\xc3\xa4\xc4"},  // UTF-8 and Latin-1 bytes stay
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiLower(c.text), c.lower) << c.text;
    EXPECT_EQ(asciiUpper(c.text), c.upper) << c.text;
    for (std::size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(asciiLower(c.text[i]), c.lower[i]) << c.text;
  }
}

TEST(HexDigits, BothCasesReadOneCaseWritten) {
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {' ', -1}, {'\xc3', -1}};
  for (const auto& [c, v] : cases) EXPECT_EQ(hexDigitValue(c), v) << c;
  std::string out;
  appendHexByte(out, 0x0f);
  appendHexByte(out, 0xa0, true);
  appendHexByte(out, 0);
  EXPECT_EQ(out, "0fA000");
}

TEST(ReadDigits, StopsAtTheFirstOtherCharacterAndSaturates) {
  struct Case {
    std::string text;
    std::size_t pos;
    std::uint64_t cap;
    std::size_t digits, end;
    std::uint64_t value;
  } cases[] = {
      {"", 0, UINT64_MAX, 0, 0, 0},
      {"abc", 0, UINT64_MAX, 0, 0, 0},
      {"+OK 12 345", 4, UINT64_MAX, 2, 6, 12},
      {"007x", 0, UINT64_MAX, 3, 3, 7},
      {"99999", 0, 1000, 5, 5, 1000},
      {"1000", 0, 1000, 4, 4, 1000},
      {"999", 0, 1000, 3, 3, 999},
      {"18446744073709551615", 0, UINT64_MAX, 20, 20, UINT64_MAX},
      {"99999999999999999999999", 0, UINT64_MAX, 23, 23, UINT64_MAX},
      {"42", 5, UINT64_MAX, 0, 5, 0},
  };
  for (const auto& c : cases) {
    std::size_t pos = c.pos;
    std::uint64_t v = 123;
    EXPECT_EQ(readDigits(c.text, pos, v, c.cap), c.digits) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace pp
