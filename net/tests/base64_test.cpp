#include "pp/net/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace pp::net {
namespace {

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},  // all of the alphabet's ends
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64Encode(plain), coded) << plain;
    EXPECT_EQ(base64Decode(coded), plain) << coded;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len <= all.size(); len += 37)
    EXPECT_EQ(base64Decode(base64Encode(all.substr(0, len))), all.substr(0, len)) << len;
}

TEST(Base64, DecoderSkipsForeignCharactersAndStopsAtPadding) {
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(base64Decode(" Zm 9v "), "foo");
  EXPECT_EQ(base64Decode("Zg==Zm8="), "ffo");  // padding ends only its own group
  EXPECT_EQ(base64Decode("Zm8"), "fo");        // missing padding still yields whole bytes
  EXPECT_EQ(base64Decode("Z"), "");
  EXPECT_EQ(base64Decode("=Zg=="), "f");
  EXPECT_EQ(base64Decode("!!!*"), "");
}

// A body comes in lines: wherever the text is cut, and however many
// pieces, the bytes are those of the whole text.
TEST(Base64, DecoderInPiecesGivesWhatTheWholeTextGives) {
  const std::string texts[] = {"Zm9vYmFy", "Zm9v\r\nYmE=", "Zg==Zm8=", " Zm 9v Ym Fy ", "=Zg==", "Zm8", "Q=QUJD",
                               "\xc3\xa4QU*JD\xff"};
  for (const std::string& text : texts) {
    const std::string whole = base64Decode(text);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        Base64Decoder d;
        std::string out(Base64Decoder::room(text.size()) + 6, '\0');
        std::size_t n = d.decode(std::string_view(text).substr(0, a), out.data());
        n += d.decode(std::string_view(text).substr(a, b - a), out.data() + n);
        n += d.decode(std::string_view(text).substr(b), out.data() + n);
        n += d.finish(out.data() + n);
        EXPECT_EQ(out.substr(0, n), whole) << text << " cut at " << a << " and " << b;
      }
    }
  }
}

TEST(Base64, AttachmentLineShapes) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lineLengths;
    const char* lastEnd;  // how the last line ends
  };
  const Case cases[] = {
      {0, {0}, ""},
      {1, {4}, "=="},
      {44, {60}, "="},
      {45, {60}, ""},
      {46, {60, 4}, "=="},
      {90, {60, 60}, ""},
      {100, {60, 60, 16}, "=="},
  };
  for (const auto& c : cases) {
    std::string data(c.bytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    const auto lines = base64Lines(data);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (const auto& l : lines) {
      lengths.push_back(l.size());
      joined += l;
    }
    EXPECT_EQ(lengths, c.lineLengths) << c.bytes;
    EXPECT_TRUE(lines.back().ends_with(c.lastEnd)) << c.bytes;
    EXPECT_EQ(base64Decode(joined), data) << c.bytes;
  }
}

}  // namespace
}  // namespace pp::net
