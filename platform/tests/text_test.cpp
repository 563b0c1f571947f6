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

}  // namespace
}  // namespace pp
