#include "pp/net/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace pp::net {
namespace {

std::string decodeLine(std::string_view line) {
  QuotedPrintableDecoder d;
  std::string out(d.room(line.size()), '\0');
  out.resize(d.decode(line, true, out.data()));
  return out;
}

TEST(QuotedPrintable, Lines) {
  struct Case {
    const char* what;
    std::string line, decoded;
  };
  const Case cases[] = {
      {"plain text gets its line break", "abc", "abc\r\n"},
      {"escapes, both letter cases", "=3D=c3=A4", "=\xc3\xa4\r\n"},
      {"a soft break", "abc=", "abc"},
      // Blanks at a line's end were added on the way (RFC 2045).
      {"trailing blanks and TABs are dropped", "abc \t ", "abc\r\n"},
      {"a soft break with blanks behind it", "abc= ", "abc"},
      {"a soft break with blanks and TABs behind it", "abc=\t \t", "abc"},
      {"an encoded blank at the end stays", "abc=20", "abc \r\n"},
      {"blanks inside the line stay", "a \tb", "a \tb\r\n"},
      {"a line of blanks only is empty", "   ", "\r\n"},
      {"an empty line", "", "\r\n"},
      {"one digit at the end", "=4", "\x04\r\n"},
      {"one digit with blanks behind it", "=4  ", "\x04\r\n"},
      // As the decoder has always read them: no hex digit still computes.
      {"characters that are no hex digits compute", "=G1", "\x01\r\n"},
      {"an escape of blanks inside the line computes", "a=  b", "a\x99" "b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeLine(c.line), c.decoded);
  }
}

// An overlong line reaches the decoder in pieces: wherever they are cut,
// trailing blanks and escapes decode as in the whole line.
TEST(QuotedPrintable, PiecesDecodeAsTheWholeLine) {
  const std::string lines[] = {"abc= \t ", "ab=3D  cd  ", "x=4 ", "=  y", "   ", "a=", "=C3=A4  =\t"};
  for (const std::string& line : lines) {
    const std::string whole = decodeLine(line);
    for (std::size_t a = 0; a <= line.size(); ++a) {
      for (std::size_t b = a; b <= line.size(); ++b) {
        QuotedPrintableDecoder d;
        std::string out;
        for (auto [from, to, ends] : {std::tuple{std::size_t{0}, a, false}, std::tuple{a, b, false},
                                      std::tuple{b, line.size(), true}}) {
          std::string piece(d.room(to - from), '\0');
          piece.resize(d.decode(std::string_view(line).substr(from, to - from), ends, piece.data()));
          out += piece;
        }
        EXPECT_EQ(out, whole) << "\"" << line << "\" cut at " << a << " and " << b;
      }
    }
  }
}

TEST(QuotedPrintable, QEncodingOfEncodedWords) {
  EXPECT_EQ(decodeQEncoding("J=C3=BCrgen_M=c3=bcller"), "J\xc3\xbcrgen M\xc3\xbcller");
  EXPECT_EQ(decodeQEncoding("a=3D=5F_"), "a=_ ");
  EXPECT_EQ(decodeQEncoding("end="), "end");
}

}  // namespace
}  // namespace pp::net
