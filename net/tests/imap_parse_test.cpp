// The IMAP wire: responses cut from the byte stream with their literals and
// bounds, parsed into values, and what the client writes.
#include "pp/net/imap_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pp::net {
namespace {

// A response in one line of text, for comparing: kind, tag, number, name,
// code and its arguments, text, values; strings quoted, lists in ().
std::string render(const ImapValue& v) {
  switch (v.type) {
    case ImapValue::Type::Atom: return v.text;
    case ImapValue::Type::String: return "\"" + v.text + "\"";
    case ImapValue::Type::Nil: return "NIL";
    case ImapValue::Type::List: {
      std::string s = "(";
      for (const auto& i : v.items) s += (s.size() > 1 ? " " : "") + render(i);
      return s + ")";
    }
  }
  return "?";
}
std::string render(const ImapResponse& r) {
  std::string s = r.kind == ImapResponse::Kind::Tagged ? "T:" + r.tag : r.kind == ImapResponse::Kind::Untagged ? "U" : "+";
  if (r.number) s += " #" + std::to_string(*r.number);
  if (!r.name.empty()) s += " " + r.name;
  if (!r.code.empty()) {
    s += " [" + r.code;
    for (const auto& a : r.codeArgs) s += " " + render(a);
    s += "]";
  }
  if (!r.text.empty()) s += " '" + r.text + "'";
  for (const auto& d : r.data) s += " " + render(d);
  return s;
}

std::vector<ImapWire> readAll(const std::string& bytes, std::size_t step, ImapResponseReader& reader) {
  std::vector<ImapWire> out;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.feed(std::string_view(bytes).substr(at, step));
    while (auto w = reader.next()) out.push_back(std::move(*w));
  }
  return out;
}

TEST(ImapReader, ResponsesAndTheirLiteralsComeWholeHoweverTheBytesAreCut) {
  const std::string bytes =
      "* 2 FETCH (UID 7 BODY[] {14}\r\nline\r\n{3}\r\nx\r\n UID 7)\r\n"  // a literal that looks like lines and a literal
      "* 3 FETCH (BODY[] {0}\r\n)\r\n"                                   // an empty one
      "P0001 OK done\r\n";
  for (std::size_t step : {std::size_t(1), std::size_t(2), std::size_t(5), bytes.size()}) {
    SCOPED_TRACE(step);
    ImapResponseReader reader;
    const auto got = readAll(bytes, step, reader);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, (std::vector<std::string>{"* 2 FETCH (UID 7 BODY[] {14}", " UID 7)"}));
    EXPECT_EQ(got[0].literals, (std::vector<std::string>{"line\r\n{3}\r\nx\r\n"}));
    EXPECT_EQ(got[1].literals, (std::vector<std::string>{""}));
    EXPECT_EQ(got[2].text, (std::vector<std::string>{"P0001 OK done"}));
    EXPECT_EQ(reader.fault(), ImapResponseReader::Fault::None);
  }
}

TEST(ImapReader, BoundsEndTheStreamWithTheirReason) {
  using F = ImapResponseReader::Fault;
  ImapResponseReader::Limits small{64, 1000, 1500};
  struct Case {
    const char* name;
    std::string bytes;
    F fault;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"a line without end", "* OK " + std::string(100, 'x'), F::LineTooLong, 64},
      {"a long line with its end", "* OK " + std::string(100, 'x') + "\r\n", F::LineTooLong, 64},
      {"a literal of gigabytes", "* 1 FETCH (BODY[] {4294967296}\r\n", F::LiteralTooLarge, 4294967296u},
      {"a size beyond any number", "* 1 FETCH (BODY[] {999999999999999999999999}\r\n", F::LiteralTooLarge, UINT64_MAX},
      {"literals adding up", "* 1 FETCH (A {900}\r\n" + std::string(900, 'a') + " B {900}\r\n", F::ResponseTooLarge, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImapResponseReader reader(small);
    EXPECT_TRUE(readAll(c.bytes, 7, reader).empty());
    EXPECT_EQ(reader.fault(), c.fault);
    EXPECT_EQ(reader.faultSize(), c.size);
    // Nothing more comes out, whatever follows.
    reader.feed("* OK fine\r\n");
    EXPECT_FALSE(reader.next().has_value());
    reader.reset();
    reader.feed("* OK fine\r\n");
    EXPECT_TRUE(reader.next().has_value());
  }
  // Within the bounds, and a "{n}" that does not end the line is text.
  ImapResponseReader reader(small);
  const auto got = readAll("* 1 FETCH (A {900}\r\n" + std::string(900, 'a') + ")\r\n* OK {5} not a literal\r\n", 3, reader);
  EXPECT_EQ(reader.fault(), F::None);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].literals.empty());
}

ImapWire wire(std::vector<std::string> text, std::vector<std::string> literals = {}) {
  ImapWire w;
  w.text = std::move(text);
  w.literals = std::move(literals);
  return w;
}

TEST(ImapParse, ResponsesOfEveryShape) {
  struct Case {
    ImapWire in;
    const char* out;
  };
  const Case cases[] = {
      {wire({"* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready."}),
       "U OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] 'Dovecot ready.'"},
      {wire({"P0001 OK [UIDVALIDITY 3857529045] UIDs valid"}), "T:P0001 OK [UIDVALIDITY 3857529045] 'UIDs valid'"},
      {wire({"p7 no [ALREADYEXISTS] Mailbox exists"}), "T:p7 NO [ALREADYEXISTS] 'Mailbox exists'"},
      {wire({"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited"}),
       "U OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] 'Limited'"},
      {wire({"* OK [COPYUID 38505 304,319:320 3956:3958] Done"}), "U OK [COPYUID 38505 304,319:320 3956:3958] 'Done'"},
      {wire({"* BYE going (away"}), "U BYE 'going (away'"},
      {wire({"* 18 EXISTS"}), "U #18 EXISTS"},
      {wire({"* 44 expunge"}), "U #44 EXPUNGE"},
      {wire({"* SEARCH 2 84 882"}), "U SEARCH 2 84 882"},
      {wire({"* SEARCH"}), "U SEARCH"},
      {wire({"* SEARCH 3 5 (MODSEQ 917162500)"}), "U SEARCH 3 5 (MODSEQ 917162500)"},
      {wire({"* FLAGS (\\Answered \\Flagged $Kw)"}), "U FLAGS (\\Answered \\Flagged $Kw)"},
      {wire({"* LIST (\\HasNoChildren) \"/\" \"Sch\\\"a\\\\ch\""}), "U LIST (\\HasNoChildren) \"/\" \"Sch\"a\\ch\""},
      {wire({"* 3 FETCH (UID 7 FLAGS (\\Seen) MODSEQ (12) BODY[] {5}", ")"}, {"ab\r\nc"}),
       "U #3 FETCH (UID 7 FLAGS (\\Seen) MODSEQ (12) BODY[] \"ab\r\nc\")"},
      {wire({"* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT)] {3}", " BODY[]<0> NIL)"}, {"abc"}),
       "U #1 FETCH (BODY[HEADER.FIELDS (SUBJECT)] \"abc\" BODY[]<0> NIL)"},
      {wire({"* 1 FETCH (BODY[] \"NIL\")"}), "U #1 FETCH (BODY[] \"NIL\")"},
      {wire({"+ idling"}), "+ 'idling'"},
      {wire({"+"}), "+"},
      {wire({"+ [ALERT] x"}), "+ [ALERT] 'x'"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto r = ImapParseResponse(c.in, &why);
    ASSERT_TRUE(r.has_value()) << c.out << ": " << why;
    EXPECT_EQ(render(*r), c.out);
  }
}

TEST(ImapParse, WhatBreaksTheGrammarIsRefusedWithAReason) {
  const std::string deep = "* X " + std::string(100000, '(') + std::string(100000, ')');
  const ImapWire cases[] = {
      wire({""}),
      wire({"*"}),
      wire({"P1"}),
      wire({"P1 BYE now"}),
      wire({"P1 HELLO"}),
      wire({"* 1 FETCH (UID 1"}),
      wire({"* LIST () \"/\" \"open"}),
      wire({deep}),
      wire({"* 1 FETCH (BODY[] {5}", ")", "stray"}, {"abcde"}),
      wire({"* 1 FETCH ({5} x", ")"}, {"abcde"}),
  };
  for (const ImapWire& w : cases) {
    std::string why;
    EXPECT_FALSE(ImapParseResponse(w, &why).has_value()) << w.text[0].substr(0, 40);
    EXPECT_FALSE(why.empty()) << w.text[0].substr(0, 40);
  }
}

TEST(ImapParse, TheLogShowsLiteralsBySizeAndNoControlCharacters) {
  EXPECT_EQ(ImapShown(wire({"* 1 FETCH (BODY[] {6}", ")"}, {"se\r\ncr"})), "* 1 FETCH (BODY[] {6} [6 bytes] )");
  EXPECT_EQ(ImapShown(wire({"* OK a\x1b[2Jb"})), "* OK a?[2Jb");
  const std::string shown = ImapShown(wire({"* OK " + std::string(500, 'x')}), 20);
  EXPECT_EQ(shown, "* OK xxxxxxxxxxxxxxx...");
}

TEST(ImapCompose, StringsQuotedOrAsLiteralsSecretsNeverShown) {
  struct Case {
    const char* name;
    std::vector<ImapArg> args;
    bool literalPlus;
    std::vector<std::string> chunks;
    std::string shown;
  };
  const std::string umlaut = "Z\xC3\xBCge";
  const Case cases[] = {
      {"login", {ImapArg::atom("LOGIN"), ImapArg::string("erin"), ImapArg::secret("pa\"s\\s")}, false,
       {"P1 LOGIN \"erin\" \"pa\\\"s\\\\s\"\r\n"}, "P1 LOGIN \"erin\" ********"},
      {"8-bit, waiting for the go-ahead", {ImapArg::atom("SELECT"), ImapArg::string(umlaut)}, false,
       {"P1 SELECT {5}\r\n", umlaut + "\r\n"}, "P1 SELECT {5} [5 bytes]"},
      {"8-bit with LITERAL+", {ImapArg::atom("SELECT"), ImapArg::string(umlaut)}, true,
       {"P1 SELECT {5+}\r\n" + umlaut + "\r\n"}, "P1 SELECT {5} [5 bytes]"},
      {"a password with a line break",
       {ImapArg::atom("LOGIN"), ImapArg::string("u"), ImapArg::secret("a\r\nP2 DELETE INBOX")}, false,
       {"P1 LOGIN \"u\" {18}\r\n", "a\r\nP2 DELETE INBOX\r\n"}, "P1 LOGIN \"u\" {18} ********"},
      {"two literals", {ImapArg::atom("X"), ImapArg::string("\xC3\xA4"), ImapArg::string("\xC3\xB6")}, false,
       {"P1 X {2}\r\n", "\xC3\xA4 {2}\r\n", "\xC3\xB6\r\n"}, "P1 X {2} [2 bytes] {2} [2 bytes]"},
      {"empty string", {ImapArg::atom("X"), ImapArg::string("")}, false, {"P1 X \"\"\r\n"}, "P1 X \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImapCommand cmd = ImapComposeCommand("P1", c.args, c.literalPlus);
    EXPECT_EQ(cmd.chunks, c.chunks);
    EXPECT_EQ(cmd.shown, c.shown);
  }
  for (const ImapArg& bad : {ImapArg::string(std::string("a\0b", 3)), ImapArg::atom("A\r\nB"), ImapArg::atom("")})
    EXPECT_THROW(ImapComposeCommand("P1", {ImapArg::atom("X"), bad}, false), ImapException);
}

TEST(ImapCompose, SequenceSetsMailboxNamesAndFlags) {
  EXPECT_EQ(ImapSequenceSet({3, 1, 2, 7, 2}), "1:3,7");
  EXPECT_EQ(ImapSequenceSet({5}), "5");
  EXPECT_EQ(ImapSequenceSet({4294967295u, 4294967294u}), "4294967294:4294967295");
  EXPECT_THROW(ImapSequenceSet({}), ImapException);
  EXPECT_THROW(ImapSequenceSet({0, 1}), ImapException);

  struct Name {
    std::string utf8;
    std::string wire;
  };
  for (const Name& n : {Name{"INBOX", "INBOX"}, Name{"Schach", "Schach"}, Name{"Z\xC3\xBCge", "Z&APw-ge"},
                        Name{"A & B", "A &- B"}, Name{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "&ZeVnLIqe-"},
                        Name{"\xF0\x9F\x98\x80", "&2D3eAA-"}, Name{"\xC3\xA4/\xC3\xB6", "&AOQ-/&APY-"}})
    EXPECT_EQ(ImapMailboxName(n.utf8), n.wire) << n.utf8;
  for (const std::string& bad : {std::string(""), std::string("a\tb"), std::string("\xC3"), std::string("\xFF")})
    EXPECT_THROW(ImapMailboxName(bad), ImapException);

  for (const char* good : {"\\Seen", "\\Deleted", "$PartiepostGelesen", "Junk"}) EXPECT_TRUE(ImapIsFlag(good)) << good;
  for (const char* bad : {"", "\\", "two words", "a(b", "a\\b", "x]", "{3}", "*"}) EXPECT_FALSE(ImapIsFlag(bad)) << bad;
}

}  // namespace
}  // namespace pp::net
