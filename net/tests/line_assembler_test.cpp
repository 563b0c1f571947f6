// The overflow policy the SMTP client uses; the piece policy is tested with
// the POP3 client's assembler.
#include "pp/net/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pp::net {
namespace {

TEST(LineAssembler, RefusePolicyStopsAtALineThatDoesNotFit) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool overflowed;
  };
  const std::string fits(14, 'f'), over(15, 'o');
  for (const Case& c : {Case{fits + "\r\nnext\r\n", {fits, "next"}, false},
                        Case{"a\r\n" + over + "\r\n", {"a"}, true}, Case{std::string(16, 'o'), {}, true},
                        Case{std::string(15, 'x') + "\r", {}, true}}) {
    SCOPED_TRACE(c.bytes);
    LineAssembler a(16, LineAssembler::Overflow::Refuse);
    std::vector<std::string> got;
    std::string_view rest = c.bytes;
    while (!rest.empty() && !a.overflowed()) {
      const std::size_t n = a.feed(rest);
      rest.remove_prefix(n);
      while (auto p = a.next()) got.push_back(p->text);
      if (n == 0) break;
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(a.overflowed(), c.overflowed);
    a.reset();
    EXPECT_FALSE(a.overflowed());
    a.feed("ok\r\n");
    ASSERT_TRUE(a.next().has_value());
  }
}

}  // namespace
}  // namespace pp::net
