// The pieces of the SMTP wire format on their own: reply codes, the Date
// line, the boundary, dot-stuffing, path arguments and the AUTH payloads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/SmtpProt.h"
#include "pp/testing/temp_dir.h"

namespace pp::net {
namespace {

using pp::test::ZoneScope;

TEST(SmtpReplyCode, Table) {
  struct Case {
    const char* line;
    int code;
    bool continuation;
    bool valid;
  };
  const Case cases[] = {
      {"250 OK", 250, false, true},
      {"250-PIPELINING", 250, true, true},
      {"  \t220 hello", 220, false, true},
      {"354", 354, false, true},
      {"221-", 221, true, true},
      {"", 0, false, false},
      {"hello 250", 0, false, false},
      {"-250 x", 0, false, false},
      {"+250 x", 0, false, false},
      {"000 zero", 0, false, false},
      {"1000 too big", 1000, false, false},
      {"99999999999999 huge", -1, false, false},  // -1: any number
  };
  for (const auto& c : cases) {
    const auto r = SmtpParseReplyCode(c.line);
    if (c.code >= 0) {
      EXPECT_EQ(r.code, c.code) << c.line;
    }
    EXPECT_EQ(r.continuation, c.continuation) << c.line;
    EXPECT_EQ(r.valid, c.valid) << c.line;
  }
}

std::tm localTm(int y, int mon, int d, int h, int mi, int s, int wday) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_wday = wday;
  return tm;
}

TEST(SmtpDate, TextForOffsets) {
  const std::tm tm = localTm(2026, 12, 8, 20, 51, 11, 2);
  const std::pair<std::optional<long>, const char*> cases[] = {
      {3600, "Tue, 8 Dec 2026 20:51:11 +0100"},
      {0, "Tue, 8 Dec 2026 20:51:11 -0000"},
      {std::nullopt, "Tue, 8 Dec 2026 20:51:11 -0000"},
      {-(3 * 3600 + 30 * 60), "Tue, 8 Dec 2026 20:51:11 -0330"},
      {5 * 3600 + 45 * 60, "Tue, 8 Dec 2026 20:51:11 +0545"},
  };
  for (const auto& [off, want] : cases) EXPECT_EQ(SmtpDateText(tm, off), want);
  EXPECT_EQ(SmtpDateText(localTm(2027, 1, 31, 0, 0, 5, 0), 0), "Sun, 31 Jan 2027 00:00:05 -0000");
  EXPECT_EQ(SmtpDateText(localTm(2026, 7, 4, 9, 5, 0, 6), 7200), "Sat, 4 Jul 2026 09:05:00 +0200");
}

std::time_t utc(int y, int mon, int d, int h, int mi, int s) {
  std::tm tm = localTm(y, mon, d, h, mi, s, 0);
  return ::timegm(&tm);
}

TEST(SmtpDate, LocalZoneWithDaylightSaving) {
  {
    ZoneScope z("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(SmtpDateText(utc(2026, 12, 8, 19, 51, 11)), "Tue, 8 Dec 2026 20:51:11 +0100");
    EXPECT_EQ(SmtpDateText(utc(2026, 7, 1, 10, 0, 0)), "Wed, 1 Jul 2026 12:00:00 +0200");
    EXPECT_EQ(SmtpMultipartBoundary(utc(2026, 12, 8, 19, 51, 11)), "= Multipart Boundary 1208262051");
  }
  {
    ZoneScope z("UTC0");
    EXPECT_EQ(SmtpDateText(utc(2026, 12, 8, 19, 51, 11)), "Tue, 8 Dec 2026 19:51:11 -0000");
  }
  {
    ZoneScope z("NST3:30");
    EXPECT_EQ(SmtpDateText(utc(2026, 1, 2, 3, 4, 5)), "Thu, 1 Jan 2026 23:34:05 -0330");
    EXPECT_EQ(SmtpMultipartBoundary(utc(2026, 1, 2, 3, 4, 5)), "= Multipart Boundary 0101262334");
  }
}

// Each helper makes a value safe for its place on the wire: a header or
// command line it cannot break, a path argument, a line of the message text.
struct WireText {
  const char* name;
  std::string (*make)(std::string_view);
  std::vector<std::pair<const char*, const char*>> cases;  // value, what goes out
};

class SmtpWireText : public ::testing::TestWithParam<WireText> {};

TEST_P(SmtpWireText, Cases) {
  for (const auto& [in, want] : GetParam().cases) EXPECT_EQ(GetParam().make(in), want) << in;
}

INSTANTIATE_TEST_SUITE_P(
    SmtpWire, SmtpWireText,
    ::testing::Values(WireText{"OneLineValuesCannotBreakTheLine",
                               SmtpOneLine,
                               {
                                   {"plain", "plain"},
                                   {"a\r\nBcc: evil@x", "a Bcc: evil@x"},
                                   {"a\nb\rc", "a b c"},
                                   {"\r\n\r\n", " "},
                                   {"x\r\n.\r\nQUIT", "x . QUIT"},
                               }},
                      WireText{"PathArguments",
                               SmtpPathArgument,
                               {
                                   {"bob@chess.test", "<bob@chess.test>"},
                                   {"  bob@chess.test ", "<bob@chess.test>"},
                                   {"Bob <bob@chess.test>", "<bob@chess.test>"},
                                   {" <bob@chess.test> ", "<bob@chess.test>"},
                                   {"<half", "<half>"},
                                   {"", "<>"},
                                   // Only the address goes into the envelope,
                                   // whatever the name holds.
                                   {"bob@chess.test(Bob)", "<bob@chess.test>"},
                                   {"bob@chess.test(Bob <boss@x.test>)", "<bob@chess.test>"},
                                   {"bob@chess.test(B (o) b)", "<bob@chess.test>"},
                                   {"bob@chess.test(a\\) <x@y>)", "<bob@chess.test>"},
                                   {"\"<boss@x.test>\" <bob@chess.test>", "<bob@chess.test>"},
                                   {"\"Bob\" <bob@chess.test> (<x@y>)", "<bob@chess.test>"},
                                   {"a@b\r\nRCPT TO:<c@d>", "<c@d>"},
                                   {"a@b\r\nRCPT TO:c@d", "<c@d>"},
                                   {"no address <", "<noaddress>"},
                               }},
                      WireText{"DataLinesAreStuffedAndCannotEndTheMessage",
                               SmtpDataLine,
                               {
                                   {"", "\r\n"},
                                   {"hello", "hello\r\n"},
                                   {".", "..\r\n"},
                                   {".hidden", "..hidden\r\n"},
                                   {" .not first", " .not first\r\n"},
                                   {"a\r\n.\r\nMAIL FROM:<x@y>", "a\r\n..\r\nMAIL FROM:<x@y>\r\n"},
                                   {"a\n.b", "a\r\n..b\r\n"},
                                   {"a\rb", "a\r\nb\r\n"},
                                   {"end\r\n", "end\r\n"},
                               }}),
    [](const ::testing::TestParamInfo<WireText>& p) { return std::string(p.param.name); });

TEST(SmtpWire, AuthPayloads) {
  EXPECT_EQ(base64Decode(SmtpAuthPlainPayload("alice", "s3cret")), std::string("alice\0alice\0s3cret", 18));
  // The worked example of RFC 2195.
  EXPECT_EQ(base64Decode(SmtpCramMd5Answer(base64Encode("<1896.697170952@postoffice.reston.mci.net>"), "tim",
                                           "tanstaaftanstaaf")),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpWire, HeaderTextIsAsciiOnTheWire) {
  const std::pair<const char*, const char*> cases[] = {
      {"bob@chess.test(Bob)", "bob@chess.test(Bob)"},
      {"KALVORINS-EMAIL-SCHACH: B E2 - E4", "KALVORINS-EMAIL-SCHACH: B E2 - E4"},
      // The address stays outside the encoded words, the comment around them.
      {"j@chess.test(J\xC3\xBCrgen)", "j@chess.test(=?iso-8859-1?Q?J=FCrgen?=)"},
      {"j@chess.test(J\xC3\xBCrgen M\xC3\xBCller)", "j@chess.test(=?iso-8859-1?Q?J=FCrgen_M=FCller?=)"},
      {"j@chess.test(J\xC3\xBCrgen Maier)", "j@chess.test(=?iso-8859-1?Q?J=FCrgen?= Maier)"},
      {"Betreff f\xC3\xBCr Sie", "Betreff =?iso-8859-1?Q?f=FCr?= Sie"},
      // Specials of a comment or phrase never go as themselves.
      {"x@y(\xC3\xA4=?_\")", "x@y(=?iso-8859-1?Q?=E4=3D=3F=5F=22?=)"},
      // Windows-1252 bytes are declared as such.
      {"x@y(5\xE2\x82\xAC)", "x@y(=?windows-1252?Q?5=80?=)"},
      {"a\r\nBcc: \xC3\xA4@x", "a Bcc: =?iso-8859-1?Q?=E4=40x?="},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SmtpHeaderText(in, "iso-8859-1"), want) << in;
  EXPECT_EQ(SmtpHeaderText("x@y(J\xC3\xBCrgen)", "utf-8"), "x@y(=?utf-8?Q?J=C3=BCrgen?=)");
  // A long run is split into words of at most 75 characters, never inside
  // a character.
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xC3\xBC";
  const std::string got = SmtpHeaderText("x@y(" + name + ")", "utf-8");
  std::size_t words = 0;
  for (std::size_t at = got.find("=?"); at != std::string::npos; at = got.find("=?", at + 2)) {
    const std::size_t end = got.find("?=", at + 10);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - at, 75u);
    EXPECT_EQ((end - at - 10) % 6, 0u) << got;  // whole "=C3=BC" pairs
    ++words;
  }
  EXPECT_GE(words, 2u);
  for (char c : got) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

TEST(SmtpWire, QuotedPrintableLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SmtpQuotedPrintable("Hallo Bob,"), V{"Hallo Bob,"});
  EXPECT_EQ(SmtpQuotedPrintable(""), V{""});
  EXPECT_EQ(SmtpQuotedPrintable("Viel Gl\xFC""ck!"), V{"Viel Gl=FCck!"});
  EXPECT_EQ(SmtpQuotedPrintable("a=b"), V{"a=3Db"});
  EXPECT_EQ(SmtpQuotedPrintable("end "), V{"end=20"});
  EXPECT_EQ(SmtpQuotedPrintable("tab\t"), V{"tab=09"});
  const V long80 = SmtpQuotedPrintable(std::string(80, 'x'));
  EXPECT_EQ(long80, (V{std::string(75, 'x') + "=", std::string(5, 'x')}));
  // An escape is never cut.
  const V escapes = SmtpQuotedPrintable(std::string(30, '\xFC'));
  for (const auto& l : escapes) {
    EXPECT_LE(l.size(), 76u);
    const std::string body = l.back() == '=' && l.size() % 3 == 1 ? l.substr(0, l.size() - 1) : l;
    EXPECT_EQ(body.size() % 3, 0u) << l;
  }
}

TEST(SmtpWire, GreetingNameIsAHostNameOrAnAddressLiteral) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"board.chess.test", "127.0.0.1", "board.chess.test"},
      {"board.chess.test.", "127.0.0.1", "board.chess.test."},
      {"board", "192.0.2.7", "[192.0.2.7]"},
      {"", "127.0.0.1", "[127.0.0.1]"},
      {"bad_name.chess.test", "127.0.0.1", "[127.0.0.1]"},
      {"-x.chess.test", "127.0.0.1", "[127.0.0.1]"},
      {"1.2.3.4", "127.0.0.1", "[127.0.0.1]"},
      {"alice@chess.test", "127.0.0.1", "[127.0.0.1]"},
      {"board", "::1", "[IPv6:::1]"},
  };
  for (const auto& [host, local, want] : cases) EXPECT_EQ(SmtpGreetingName(host, local), want) << host;
}

TEST(SmtpWire, TextGoesOutInTheDeclaredCharset) {
  EXPECT_EQ(SmtpEncodeText("K\xC3\xB6nig \xE2\x82\xAC", "iso-8859-1"), "K\xF6nig \x80");
  EXPECT_EQ(SmtpEncodeText("K\xC3\xB6nig", "ISO-8859-1"), "K\xF6nig");
  EXPECT_EQ(SmtpEncodeText("K\xC3\xB6nig", "utf-8"), "K\xC3\xB6nig");
  EXPECT_EQ(SmtpEncodeText("\xE4\xB8\xAD", "iso-8859-1"), "?");
  EXPECT_EQ(SmtpEncodeText("plain", "iso-8859-1"), "plain");
}

}  // namespace
}  // namespace pp::net
