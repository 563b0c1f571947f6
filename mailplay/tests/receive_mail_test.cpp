// What a receipt makes of one mail: the verdict, the sender and its file
// name, the move text and the game file.

#include "pp/mailplay/receive_mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "pp/testing/file_bytes.h"
#include "receive_test_mails.h"

namespace pp::mailplay {
namespace {

using namespace testmails;
using V = MailVerdict;

struct Case {
  const char* what;
  std::string mail;
  V verdict;
  std::string sender, name, move, game;
};

MoveMail with(void (*change)(MoveMail&)) {
  MoveMail m;
  change(m);
  return m;
}

TEST(DecodeMail, VerdictSenderMoveAndGameFile) {
  const Case cases[] = {
      {"as the send side composes it", compose({}), V::Chess, "alice@chess.test", "Alice", " S G1 - F3", kGame},
      {"a reply prefix before the marker",
       compose(with([](MoveMail& m) { m.subject = "Re: KALVORINS-EMAIL-SCHACH: B E2 - E4"; })), V::Chess,
       "alice@chess.test", "Alice", " B E2 - E4", kGame},
      {"a folded subject",
       compose(with([](MoveMail& m) { m.subject = "KALVORINS-EMAIL-SCHACH:\r\n B E2 - E4"; })), V::Chess,
       "alice@chess.test", "Alice", " B E2 - E4", kGame},
      {"a quoted name and an address in brackets",
       compose(with([](MoveMail& m) { m.headerFrom = "\"Alice A.\" <alice@chess.test>"; })), V::Chess,
       "alice@chess.test", "Alice A.", " S G1 - F3", kGame},
      {"an encoded name with umlauts",
       compose(with([](MoveMail& m) { m.headerFrom = "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@chess.test>"; })),
       V::Chess, "j@chess.test", "Jürgen Müller", " S G1 - F3", kGame},
      {"an encoded Latin-1 name in base64",
       compose(with([](MoveMail& m) { m.headerFrom = "=?iso-8859-1?B?R3L832U=?= <g@chess.test>"; })), V::Chess,
       "g@chess.test", "Grüße", " S G1 - F3", kGame},
      {"the marker in lower case",
       compose(with([](MoveMail& m) { m.subject = "kalvorins-email-schach: B E2 - E4"; })), V::NoMarker,
       "alice@chess.test", "Alice", "", ""},
      {"a quoted move subject in the body only",
       plainMail("carol@chess.test", "Re: unser Spiel",
                 "> From: mallory@evil.test\r\n> Subject: KALVORINS-EMAIL-SCHACH: B E2 - E4\r\nSubject: "
                 "KALVORINS-EMAIL-SCHACH: x\r\n"),
       V::NoMarker, "carol@chess.test", "", "", ""},
      {"a From with a path",
       compose(with([](MoveMail& m) { m.headerFrom = "<../../.bashrc@x>"; })), V::UnsafeSender,
       "../../.bashrc@x", "", " S G1 - F3", ""},
      {"a From naming an absolute file",
       compose(with([](MoveMail& m) { m.headerFrom = "/etc/passwd"; })), V::UnsafeSender, "/etc/passwd", "",
       " S G1 - F3", ""},
      // What cannot name a file is still shown to the player and printed
      // by kvz: no escape sequence for the terminal, no endless line.
      {"a From with terminal escapes",
       compose(with([](MoveMail& m) { m.headerFrom = "Evil <a\x1B]0;x\x07\rb@x.de>"; })), V::UnsafeSender,
       "a ]0;x  b@x.de", "Evil", " S G1 - F3", ""},
      // The sender is the addr-spec the grammar finds: what only looks like
      // an address in a quoted name, a comment or an encoded word is none.
      {"an address as the quoted name",
       compose(with([](MoveMail& m) { m.headerFrom = "\"<alice@chess.test>\" <mallory@evil.test>"; })), V::Chess,
       "mallory@evil.test", "<alice@chess.test>", " S G1 - F3", kGame},
      {"an address in a comment",
       compose(with([](MoveMail& m) { m.headerFrom = "mallory@evil.test (<alice@chess.test>)"; })), V::Chess,
       "mallory@evil.test", "<alice@chess.test>", " S G1 - F3", kGame},
      {"an address as an encoded name",
       compose(with([](MoveMail& m) { m.headerFrom = "=?utf-8?q?alice=40chess=2Etest?= <mallory@evil.test>"; })),
       V::Chess, "mallory@evil.test", "alice@chess.test", " S G1 - F3", kGame},
      // No address by the grammar: refused, whatever it shows.
      {"an encoded word with bare brackets",
       compose(with([](MoveMail& m) { m.headerFrom = "=?utf-8?q?<alice@chess.test>?= <mallory@evil.test>"; })),
       V::UnsafeSender, "alice@chess.test", "=?utf-8?q?", " S G1 - F3", ""},
      // A From of several mailboxes, or none, names no one sender.
      {"two mailboxes",
       compose(with([](MoveMail& m) { m.headerFrom = "alice@chess.test, mallory@evil.test"; })), V::UnsafeSender,
       "alice@chess.test, mallory@evil.test", "", " S G1 - F3", ""},
      {"an empty group",
       compose(with([](MoveMail& m) { m.headerFrom = "undisclosed-recipients:;"; })), V::UnsafeSender,
       "undisclosed-recipients:;", "", " S G1 - F3", ""},
      {"obsolete blanks around the dots and a source route",
       compose(with([](MoveMail& m) { m.headerFrom = "Alice <@relay.test:alice @ chess . test>"; })), V::Chess,
       "alice@chess.test", "Alice", " S G1 - F3", kGame},
      {"a From of 5000 characters",
       compose(with([](MoveMail& m) { m.headerFrom = "<" + std::string(5000, 'a') + "@x.de>"; })), V::UnsafeSender,
       std::string(255, 'a'), "", " S G1 - F3", ""},
      {"an encoded name with C1 controls",
       compose(with([](MoveMail& m) { m.headerFrom = "=?utf-8?q?Ev=C2=9B31m=C2=85il?= <e@chess.test>"; })),
       V::Chess, "e@chess.test", "Ev 31m il", " S G1 - F3", kGame},
      // Invisible or direction-changing characters would make a stranger's
      // address look like the opponent's in the question and in file names.
      {"an address with a right-to-left override",
       compose(with([](MoveMail& m) { m.headerFrom = "<alice\xE2\x80\xAE@chess.test>"; })), V::UnsafeSender,
       "alice @chess.test", "", " S G1 - F3", ""},
      {"an address with a C1 control",
       compose(with([](MoveMail& m) { m.headerFrom = "<alice\xC2\x9B" "31m@chess.test>"; })), V::UnsafeSender,
       "alice 31m@chess.test", "", " S G1 - F3", ""},
      {"an address with a zero-width space",
       compose(with([](MoveMail& m) { m.headerFrom = "Alice <alice\xE2\x80\x8B@chess.test>"; })), V::UnsafeSender,
       "alice @chess.test", "Alice", " S G1 - F3", ""},
      {"a name with a direction isolate",
       compose(with([](MoveMail& m) { m.headerFrom = "\"Eve\xE2\x81\xA7 evil\" <e@chess.test>"; })), V::Chess,
       "e@chess.test", "Eve  evil", " S G1 - F3", kGame},
      {"two From fields: none is trusted",
       compose(with([](MoveMail& m) { m.extraHeader = "From: first@chess.test\r\n"; })), V::UnsafeSender,
       "first@chess.test", "", " S G1 - F3", ""},
      {"no attachment",
       compose(with([](MoveMail& m) { m.attachments.clear(); })), V::NoGameAttachment, "alice@chess.test", "Alice",
       " S G1 - F3", ""},
      {"an attachment that is no game file",
       compose(with([](MoveMail& m) { m.attachments = {{"bild.kvz", "GIF89a\x01\x02\x03"}}; })),
       V::BrokenGameFile, "alice@chess.test", "Alice", " S G1 - F3", ""},
      {"broken base64",
       compose(with([](MoveMail& m) { m.attachments[0].brokenBase64 = true; })), V::BrokenGameFile,
       "alice@chess.test", "Alice", " S G1 - F3", ""},
      // Every line reads as a move, but the queen jumps over her pawn: a
      // load would take the game in part, over the player's own file.
      {"a game file whose moves break the rules",
       compose(with([](MoveMail& m) {
         m.attachments[0].bytes = "B E2 - E4\r\nB E7 - E5\r\nD D1 - D8\r\nZeit wei\xDF: 00:00:14\r\n"
                                  "Zeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
       })),
       V::BrokenGameFile, "alice@chess.test", "Alice", " S G1 - F3", ""},
      {"a picture before the game file, then a second game",
       compose(with([](MoveMail& m) {
         m.attachments = {{"brett.gif", "GIF89a"}, {"bob@chess.test.kvz", kGame}, {"alt.kvz", "x"}};
       })),
       V::Chess, "alice@chess.test", "Alice", " S G1 - F3", kGame},
      {"no header at all", "\r\nbody only\r\n", V::NoHeader, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedMail d = decodeMail(c.mail);
    EXPECT_EQ(d.head.verdict, c.verdict) << verdictReason(d.head.verdict);
    EXPECT_EQ(d.head.sender, c.sender);
    EXPECT_EQ(d.head.name, c.name);
    EXPECT_EQ(d.head.moveText, c.move);
    EXPECT_EQ(d.gameFile, c.game);
    if (c.verdict == V::Chess) {
      EXPECT_EQ(d.head.fileBase, c.sender);
      EXPECT_NE(d.text.find("Part: 1\r\nHallo Bob,\r\n"), std::string::npos) << d.text;
    }
  }
}

// A game file attached the ways ordinary mail programs attach one (the
// corpus mails named "form-..."): as text in quoted-printable, 8bit or
// 7bit, as base64 in 76 columns or with blanks, named by RFC 2231 sections
// or an RFC 2047 word, by Content-Type alone, inside a forwarded mail, or
// as the whole body of a mail of one part. Each gives the game back byte
// for byte, and the board takes every line of it.
TEST(DecodeMail, GamesAttachedTheWaysMailProgramsDoComeBackByteForByte) {
  const std::filesystem::path dir = PP_MIME_CORPUS_DIR;
  const std::string game = pp::test::readFile(dir / "move-mail-game.kvz");
  std::vector<std::filesystem::path> forms;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".eml" && e.path().filename().string().starts_with("form-")) forms.push_back(e.path());
  std::sort(forms.begin(), forms.end());
  ASSERT_FALSE(forms.empty());
  for (const auto& path : forms) {
    SCOPED_TRACE(path.filename().string());
    const DecodedMail d = decodeMail(pp::test::readFile(path));
    EXPECT_EQ(d.head.verdict, V::Chess) << verdictReason(d.head.verdict);
    EXPECT_EQ(d.head.sender, "alice@chess.test");
    EXPECT_EQ(d.gameAttachments, 1);
    EXPECT_TRUE(d.gameFile == game) << d.gameFile.size() << " bytes, the game has " << game.size();
  }
}

// The corpus mails named "from-..." carry the opponent's address where only
// a reader that takes the first "<" finds it: in a quoted name, a comment,
// an encoded word, or as a second mailbox. None of them is his move.
TEST(DecodeMail, ForgedSendersOfTheCorpusAreNeverTheOpponent) {
  const std::filesystem::path dir = PP_MIME_CORPUS_DIR;
  int mails = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".eml" || !e.path().filename().string().starts_with("from-")) continue;
    SCOPED_TRACE(e.path().filename().string());
    ++mails;
    const DecodedMail d = decodeMail(pp::test::readFile(e.path()));
    EXPECT_NE(d.head.sender, "alice@chess.test");
    EXPECT_NE(d.head.fileBase, "alice@chess.test");
  }
  EXPECT_GT(mails, 0);
}

// Players who play without move checking send games the rules refuse; a
// board that does not check takes them whole, so its receipt does too.
TEST(DecodeMail, MovesTheRulesRefuseAreTakenWhenTheBoardDoesNotCheckThem) {
  MoveMail m;
  m.attachments[0].bytes = "B E2 - E5\r\nZeit wei\xDF: 00:00:01\r\nZeit schwarz: 00:00:00\r\nInvers: NEIN\r\n";
  EXPECT_EQ(decodeMail(compose(m)).head.verdict, V::BrokenGameFile);
  const DecodedMail d = decodeMail(compose(m), false);
  EXPECT_EQ(d.head.verdict, V::Chess);
  EXPECT_EQ(d.gameFile, m.attachments[0].bytes);
  m.attachments[0].bytes = "B E2 - X9\r\nInvers: NEIN\r\n";
  EXPECT_EQ(decodeMail(compose(m), false).head.verdict, V::BrokenGameFile) << "no square, whatever the checking";
}

// The To address becomes the player's own address when the mail bar has
// none, and the sender of the next mail: only a plain address is taken.
TEST(DecodeMail, TheRecipientIsTakenOnlyAsAPlainAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bob <bob@chess.test>", "bob@chess.test"},
      {"<b\rRCPT TO:<z@evil.test>@x>", ""},
      {"<b\x1B[2J@x>", ""},
      {"<" + std::string(5000, 'b') + "@x>", ""},
  };
  for (const auto& [to, taken] : cases) {
    SCOPED_TRACE(to.substr(0, 40));
    MoveMail m;
    m.to = to;
    const DecodedMail d = decodeMail(compose(m));
    EXPECT_EQ(d.head.verdict, V::Chess);
    EXPECT_EQ(d.head.recipient, taken);
  }
}

TEST(DecodeMail, SeveralGameFilesAreCountedAndTheFirstIsTaken) {
  MoveMail m;
  const std::string other = "B D2 - D4\r\nZeit wei\xDF: 00:00:01\r\nZeit schwarz: 00:00:00\r\nInvers: JA\r\n";
  m.attachments = {{"a.kvz", kGame}, {"b.KVZ", other}};
  const DecodedMail d = decodeMail(compose(m));
  EXPECT_EQ(d.head.verdict, V::Chess);
  EXPECT_EQ(d.gameAttachments, 2);
  EXPECT_EQ(d.gameFile, kGame);
}

TEST(DecodeMail, ALargerMoveMailIsNotDecoded) {
  MoveMail m;
  m.greeting = std::string(kMaxChessMailSize, 'x') + "\r\n";
  EXPECT_EQ(decodeMail(compose(m)).head.verdict, V::TooLarge);
}

TEST(HeaderCollector, StopsAtTheEmptyLineAndJoinsFoldedLines) {
  HeaderCollector c;
  for (const char* line : {"Delivered-To: x@chess.test", "Subject: KALVORINS-EMAIL-SCHACH:", "\t B E2 - E4",
                           "To: bob@chess.test", "", "To: mallory@evil.test", "Subject: other"})
    c.add(line);
  EXPECT_TRUE(c.ended());
  const MailHeader h = c.header();
  ASSERT_TRUE(h.subject && h.to);
  EXPECT_EQ(*h.subject, "KALVORINS-EMAIL-SCHACH:\t B E2 - E4");
  EXPECT_EQ(*h.to, "bob@chess.test");
  EXPECT_FALSE(h.from);
}

TEST(HeaderCollector, AHugeHeaderLineIsBounded) {
  HeaderCollector c;
  c.add("From: alice@chess.test");
  const std::string piece(4093, 'a');
  for (int i = 0; i < 2500; ++i) c.add(" " + piece);  // 10 MB of one folded line
  c.add("Subject: late");
  c.add("");
  const MailHeader h = c.header();
  ASSERT_TRUE(h.from);
  EXPECT_LE(h.from->size(), kMaxHeaderBytes);
  EXPECT_FALSE(h.subject);
}

TEST(FileNames, SenderAddressesAndMessageIds) {
  struct {
    const char* address;
    bool safe;
  } const senders[] = {
      {"alice@chess.test", true},   {"a.b+c@x-y.de", true},  {"../x@y", false},       {"a/b@c", false},
      {"a\\b@c", false},            {".hidden@x", false},    {"-rf@x", false},        {"no-at-sign", false},
      {"two@@x", false},            {"a b@c", false},        {"a\x01@c", false},      {"", false},
      {"mül@x.de", true},           {"bad\xFF@x", false},   {"c1\xC2\x9B@x", false},
  };
  for (const auto& s : senders) EXPECT_EQ(senderFileBase(s.address).has_value(), s.safe) << s.address;
  EXPECT_FALSE(senderFileBase(std::string(190, 'a') + "@" + std::string(20, 'b')));

  EXPECT_EQ(idFileNamePart("000001.abc"), "000001.abc");
  EXPECT_EQ(idFileNamePart("../../etc"), "..%2F..%2Fetc");
  EXPECT_EQ(idFileNamePart("a/b"), "a%2Fb");
  EXPECT_NE(idFileNamePart("a/b"), idFileNamePart("a_b"));
  EXPECT_EQ(idFileNamePart(".."), "%2E%2E");
  EXPECT_EQ(idFileNamePart(""), "");
  EXPECT_EQ(idFileNamePart(std::string(201, 'x')), "");
}

TEST(GameFiles, OnlyMoveClockAndRotationLinesPass) {
  EXPECT_TRUE(looksLikeGameFile(kGame));
  EXPECT_TRUE(looksLikeGameFile("Zeit wei\xDF: 00:00:00\r\nZeit schwarz: 00:00:00\r\nInvers: NEIN\r\n"));
  EXPECT_TRUE(looksLikeGameFile("B E7 - E8=S\r\nInvers: JA\r\n"));
  EXPECT_FALSE(looksLikeGameFile("Part: 0\r\n" + kGame));
  EXPECT_FALSE(looksLikeGameFile("B E2 - E4\r\n"));  // no clock or rotation line
  EXPECT_FALSE(looksLikeGameFile(std::string("B E2 - E4\r\n\0Invers: JA\r\n", 24)));
  EXPECT_FALSE(looksLikeGameFile(""));
}

}  // namespace
}  // namespace pp::mailplay
