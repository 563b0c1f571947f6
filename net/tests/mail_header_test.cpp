// The header readers the receipt and the MIME decoder share: each odd
// header is a named row.
#include "pp/net/mail_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pp::net {
namespace {

std::string shown(const std::optional<std::vector<Mailbox>>& list) {
  if (!list) return "(no address list)";
  std::string s;
  for (const Mailbox& m : *list) s += "[" + m.address + "|" + m.name + "]";
  return s;
}

TEST(AddressList, MailboxesByTheGrammar) {
  struct Case {
    const char* what;
    std::string value;
    std::string mailboxes;  // [address|name]..., or "(no address list)"
  };
  const Case cases[] = {
      {"a bare address", "alice@chess.test", "[alice@chess.test|]"},
      {"a name and an address", "Alice Example <alice@chess.test>", "[alice@chess.test|Alice Example]"},
      {"a quoted name", "\"Example, Alice\" <alice@chess.test>", "[alice@chess.test|Example, Alice]"},
      {"a comment names the sender in the older form", "alice@chess.test (Alice Example)",
       "[alice@chess.test|Alice Example]"},
      {"an encoded name", "=?UTF-8?Q?J=C3=BCrgen?= <j@chess.test>", "[j@chess.test|J\xc3\xbcrgen]"},
      {"an encoded word inside quotes, as mail programs write it", "\"=?iso-8859-1?Q?J=FCrgen?=\" <j@chess.test>",
       "[j@chess.test|J\xc3\xbcrgen]"},
      {"a name with escapes", "\"A \\\"B\\\" C\" <a@chess.test>", "[a@chess.test|A \"B\" C]"},
      // What only looks like an address, inside a name, a comment or an
      // encoded word, is none: the sender is the one in the angle brackets.
      {"an address as the quoted name", "\"<anna@chess.test>\" <mallory@evil.test>",
       "[mallory@evil.test|<anna@chess.test>]"},
      {"an address in a comment", "mallory@evil.test (<anna@chess.test>)", "[mallory@evil.test|<anna@chess.test>]"},
      {"an address in a comment before the brackets", "(anna@chess.test) <mallory@evil.test>",
       "[mallory@evil.test|anna@chess.test]"},
      {"an address as an encoded name", "=?utf-8?q?=3Canna=40chess=2Etest=3E?= <mallory@evil.test>",
       "[mallory@evil.test|<anna@chess.test>]"},
      {"an encoded word with bare brackets", "=?utf-8?q?<anna@chess.test>?= <mallory@evil.test>",
       "(no address list)"},
      {"brackets inside the brackets", "Anna <anna@chess.test <mallory@evil.test>>", "(no address list)"},
      {"a list", "a@chess.test, B <b@chess.test>", "[a@chess.test|][b@chess.test|B]"},
      {"empty list entries", ", a@chess.test,, b@chess.test,", "[a@chess.test|][b@chess.test|]"},
      {"a group", "Schach: a@chess.test, b@chess.test;", "[a@chess.test|][b@chess.test|]"},
      {"an empty group", "undisclosed-recipients:;", ""},
      {"a group without its closing semicolon", "undisclosed-recipients:", ""},
      {"a group inside a group", "A: B: b@chess.test;;", "(no address list)"},
      {"a source route", "<@relay.test,@other.test:alice@chess.test>", "[alice@chess.test|]"},
      {"blanks and comments around the dots", "alice . example @ chess (x) . test", "[alice.example@chess.test|x]"},
      {"dots a local part doubles or ends with", "<ab..c.@chess.test>", "[ab..c.@chess.test|]"},
      {"a quoted local part that needs no quotes", "\"alice\"@chess.test", "[alice@chess.test|]"},
      {"a quoted local part that needs them", "\"a b\"@chess.test", "[\"a b\"@chess.test|]"},
      {"a domain literal", "a@[192.0.2.1]", "[a@[192.0.2.1]|]"},
      {"an unquoted name with dots and an address", "alice.ex@chess.test <alice@chess.test>",
       "[alice@chess.test|alice.ex@chess.test]"},
      {"UTF-8 in the address", "<m\xc3\xbcller@chess.test>", "[m\xc3\xbcller@chess.test|]"},
      {"nothing at all", "", ""},
      {"no domain", "alice", "(no address list)"},
      {"a domain that ends with a dot", "alice@chess.", "(no address list)"},
      {"two words without a dot", "<alice smith@chess.test>", "(no address list)"},
      {"empty brackets", "<>", "(no address list)"},
      {"an unclosed comment", "alice@chess.test (Alice", "(no address list)"},
      {"an unclosed quote", "\"Alice <alice@chess.test>", "(no address list)"},
      {"an unclosed bracket", "Alice <alice@chess.test", "(no address list)"},
      {"a control character", "Evil <a\x1b]0;x\x07@x.de>", "(no address list)"},
      {"a stray backslash", "a\\b@chess.test", "(no address list)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(parseAddressList(c.value)), c.mailboxes);
  }
}

// A hostile header of the full size is read in linear time (nesting,
// quotes and lists that never end); the benchmark of the receipt measures it.
TEST(AddressList, HugeValuesEndCleanly) {
  EXPECT_FALSE(parseAddressList(std::string(60000, '(')));
  EXPECT_FALSE(parseAddressList("\"" + std::string(60000, 'a')));
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "a" + std::to_string(i) + "@x.test, ";
  EXPECT_EQ(parseAddressList(many)->size(), 5000u);
}

TEST(EncodedWords, Decoded) {
  const std::pair<std::string, std::string> cases[] = {
      {"=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?=", "J\xc3\xbcrgen M\xc3\xbcller"},
      {"=?iso-8859-1?B?R3L832U=?=", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},  // the blank between two words goes
      {"x =?utf-8?q?a?= y", "x a y"},
      {"=?utf-8*de?q?a?=", "a"},                      // an RFC 2231 language
      {"=?koi8-r?q?abc?=", "=?koi8-r?q?abc?="},       // an unknown character set stays
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},         // an unknown encoding too
      {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},         // no blank inside a word
      {"Gr\xfc\xdf" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // raw Latin-1 read as Windows-1252
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeEncodedWords(in), out) << in;
}

std::string param(std::string_view text, std::string_view name) {
  for (const MimeParameter& p : parseMimeParameters(text))
    if (p.name == name) return parameterText(p);
  return "(none)";
}

TEST(MimeParameters, FileNamesAsMailProgramsWriteThem) {
  struct Case {
    const char* what;
    std::string params;
    std::string filename;
  };
  const Case cases[] = {
      {"quoted", "; filename=\"spiel.kvz\"", "spiel.kvz"},
      {"a token", "; filename=spiel.kvz", "spiel.kvz"},
      {"a token ends at the semicolon", "; filename=spiel.kvz; size=120", "spiel.kvz"},
      {"a blank after the token", "; filename=spiel.kvz ", "spiel.kvz"},
      {"a blank after the quote", "; filename=\"spiel.kvz\" ; size=120", "spiel.kvz"},
      {"blanks around the equals sign", " ; filename = \"spiel.kvz\"", "spiel.kvz"},
      {"a comment after the token", "; filename=spiel.kvz (the game)", "spiel.kvz"},
      {"an unquoted name with a blank", "; filename=Mein Spiel.kvz", "Mein Spiel.kvz"},
      {"a semicolon inside quotes", "; filename=\"a;b.kvz\"", "a;b.kvz"},
      {"escapes inside quotes", "; filename=\"a\\\"b.kvz\"", "a\"b.kvz"},
      {"letter case of the name ignored, of the value kept", "; FileName=Spiel.KVZ", "Spiel.KVZ"},
      {"an encoded word", "; filename=\"=?UTF-8?B?U3DDpHQua3Z6?=\"", "Sp\xc3\xa4t.kvz"},
      {"RFC 2231 in one piece", "; filename*=iso-8859-1'de'Sp%E4t.kvz", "Sp\xc3\xa4t.kvz"},
      {"RFC 2231 sections", "; filename*0*=UTF-8''Sp%C3%A4t; filename*1*=%20Zug; filename*2=\".kvz\"",
       "Sp\xc3\xa4t Zug.kvz"},
      {"RFC 2231 sections out of order", "; filename*1=\"b.kvz\"; filename*0=\"a\"", "ab.kvz"},
      {"RFC 2231 sections end at the first missing one", "; filename*0=\"a\"; filename*2=\"c\"", "a"},
      {"RFC 2231 without a character set", "; filename*='de'Sp%C3%A4t.kvz", "Sp\xc3\xa4t.kvz"},
      {"RFC 2231 takes the place of the plain name", "; filename=\"alt.txt\"; filename*=UTF-8''neu.kvz", "neu.kvz"},
      {"a name given twice counts once", "; filename=a.kvz; filename=b.kvz", "a.kvz"},
      {"a broken percent escape stays", "; filename*=UTF-8''100%.kvz", "100%.kvz"},
      {"junk before the name", "; size ; =x; filename=spiel.kvz", "spiel.kvz"},
      {"an unclosed quote", "; filename=\"spiel.kvz", "spiel.kvz"},
      {"no filename", "; name=spiel.kvz", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(param(c.params, "filename"), c.filename);
  }
  EXPECT_EQ(param("; boundary=\"=_a b\"; charset=us-ascii (Plain text)", "charset"), "us-ascii");
  EXPECT_EQ(param("; boundary=\"=_a b\"; charset=us-ascii (Plain text)", "boundary"), "=_a b");
}

TEST(MimeParameters, EndlessSectionsAreBounded) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "; filename*" + std::to_string(i) + "=x";
  EXPECT_EQ(param(many, "filename"), std::string(1000, 'x'));
}

TEST(HeaderReader, JoinsFoldsStopsAtTheEmptyLineAndIsBounded) {
  HeaderReader r(150);
  for (const char* line : {"Delivered-To: x@chess.test", "SUBJECT:  KALVORINS-EMAIL-SCHACH:", "\t B E2 - E4",
                           "To: bob@chess.test", "To: second@chess.test", "Broken line", "X-Long: " "aaaaaaaaaa"
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "From: late@chess.test",
                           "", "From: body@chess.test"})
    r.add(line);
  EXPECT_TRUE(r.ended());
  EXPECT_EQ(r.first("subject").value_or("-"), "KALVORINS-EMAIL-SCHACH:\t B E2 - E4");
  EXPECT_EQ(r.first("To").value_or("-"), "bob@chess.test");
  EXPECT_EQ(r.first("from").value_or("-"), "late@chess.test");
  EXPECT_FALSE(r.first("x-long")) << "a line past the bound is not kept";
  EXPECT_FALSE(r.first("broken line"));

  const HeaderReader whole = readHeader("From: a@chess.test\nSubject: x\r\n y\r\n\r\nFrom: b@chess.test\r\n", 1000);
  EXPECT_EQ(whole.first("from").value_or("-"), "a@chess.test");
  EXPECT_EQ(whole.first("subject").value_or("-"), "x y");
}

}  // namespace
}  // namespace pp::net
