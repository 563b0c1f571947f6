#include <gtest/gtest.h>

#include "pp/files/clock_text.h"
#include "pp/files/text.h"

namespace pp::files {
namespace {

TEST(SplitLines, LineEndsCtrlZAndLongLines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
      {"a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"\x1A" "a\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.bytes), c.lines) << c.bytes;

  const std::string longLine = std::string(300, 'x');
  auto lines = splitLines(longLine + "\r\nB E2 - E4\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "B E2 - E4");
}

TEST(ClockText, ParsesFormatsAndWraps) {
  EXPECT_EQ(parseClockText("01:02:03"), 3723);
  EXPECT_EQ(parseClockText(" 1:2:3 "), 3723);
  EXPECT_EQ(parseClockText("12:30"), 45000);
  for (const char* bad : {"", "abc", "24:00:00", "00:60:00", "00:00:60", "1:2:3:4", "01:02:", "001:02:03",
                          "-1:00:00", "12"})
    EXPECT_EQ(parseClockText(bad), std::nullopt) << bad;
  EXPECT_EQ(clockPlusOneSecond("00:00:59"), "00:01:00");
  EXPECT_EQ(clockPlusOneSecond("23:59:59"), "00:00:00");
  EXPECT_EQ(clockPlusOneSecond("x"), std::nullopt);
  EXPECT_EQ(clockConversionError("x"), "'x' ist keine gültige Datums- und Uhrzeitangabe");
}

}  // namespace
}  // namespace pp::files
