// The IMAP receipt against a scripted server for what Dovecot will not do:
// a mailbox whose UIDVALIDITY changes between two receipts, and a server
// without IDLE, which the push polls instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pp/mailplay/imap_receipt.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/file_io.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"

namespace pp::mailplay {
namespace {

using net::testsupport::ScriptedPeer;
using namespace std::chrono_literals;
using End = ReceiptResult::End;

ScriptedPeer& selected(ScriptedPeer& p, const std::string& caps, int validity, int tag = 1) {
  auto t = [&](int n) {
    char b[8];
    std::snprintf(b, sizeof b, "P%04d", n);
    return std::string(b);
  };
  return p.send("* OK [CAPABILITY " + caps + "] hi\r\n")
      .expectLine(t(tag) + " LOGIN")
      .send(t(tag) + " OK [CAPABILITY " + caps + "] in\r\n")
      .expectLine(t(tag + 1) + " SELECT \"INBOX\"")
      .send("* 1 EXISTS\r\n* OK [UIDVALIDITY " + std::to_string(validity) + "] v\r\n* OK [UIDNEXT 8] n\r\n" +
            t(tag + 1) + " OK [READ-WRITE] selected\r\n");
}

std::string fetched(const std::string& tag, std::uint32_t uid, const std::string& mail,
                    const std::string& flags = "") {
  return "* 1 FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags + ") BODY[] {" + std::to_string(mail.size()) + "}\r\n" +
         mail + ")\r\n" + tag + " OK fetched\r\n";
}

const std::string kSearchLine = "UID SEARCH UNKEYWORD $PartiepostGelesen SUBJECT \"KALVORINS-EMAIL-SCHACH:\"";

class ImapReceiptPeer : public ::testing::Test {
 protected:
  ImapAccount account(const ScriptedPeer& p) const {
    ImapAccount a;
    a.host = "127.0.0.1";
    a.port = std::to_string(p.port());
    a.user = "u";
    a.password = "p";
    return a;
  }
  pp::test::TempDir dir_{"imap-peer"};
  pp::test::WorkingDir cwd_{dir_.root()};
  PollLoop loop;
  HeadlessDialogs dialogs;
};

// The journal passes over UID 7 as an ordinary mail. Once the mailbox is
// rebuilt (a new UIDVALIDITY), UID 7 names another mail: it is looked at.
TEST_F(ImapReceiptPeer, AChangedUidValidityMakesKnownUidsNewAgain) {
  const std::string ordinary = testmails::plainMail("carol@chess.test", "KALVORINS-EMAIL-SCHACH? Nein", "Gruß\r\n");
  const std::string move = testmails::compose(testmails::MoveMail{});
  ScriptedPeer p;
  selected(p, "IMAP4rev1 UIDPLUS MOVE", 100)
      .expectLine("P0003 " + kSearchLine)
      .send("* SEARCH 7\r\nP0003 OK\r\n")
      .expectLine("P0004 UID FETCH 7 ")
      .send(fetched("P0004", 7, ordinary))
      .expectLine("P0005 LOGOUT")
      .send("* BYE\r\nP0005 OK\r\n")
      .acceptNext();
  // The same UID again in the same mailbox: not even fetched. (The tags
  // count on over connections.)
  selected(p, "IMAP4rev1 UIDPLUS MOVE", 100, 6)
      .expectLine("P0008 " + kSearchLine)
      .send("* SEARCH 7\r\nP0008 OK\r\n")
      .expectLine("P0009 LOGOUT")
      .send("* BYE\r\nP0009 OK\r\n")
      .acceptNext();
  // Rebuilt: UID 7 is a move now.
  selected(p, "IMAP4rev1 UIDPLUS MOVE", 200, 10)
      .expectLine("P0012 " + kSearchLine)
      .send("* SEARCH 7\r\nP0012 OK\r\n")
      .expectLine("P0013 UID FETCH 7 ")
      .send(fetched("P0013", 7, move))
      .expectLine("P0014 UID STORE 7 +FLAGS.SILENT ($PartiepostGelesen)")
      .send("P0014 OK\r\n")
      .expectLine("P0015 CREATE \"Schach\"")
      .send("P0015 OK\r\n")
      .expectLine("P0016 UID MOVE 7 \"Schach\"")
      .send("* OK [COPYUID 5 7 1] moved\r\n* 1 EXPUNGE\r\nP0016 OK\r\n")
      .expectLine("P0017 LOGOUT")
      .send("* BYE\r\nP0017 OK\r\n");
  p.start();

  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  std::vector<ReceiptResult> got;
  r.onDone = [&](const ReceiptResult& x) { got.push_back(x); };
  for (std::size_t i = 1; i <= 3; ++i) {
    r.start({});
    ASSERT_TRUE(loop.runUntil([&] { return got.size() == i; }, 10s)) << "receipt " << i;
  }
  EXPECT_EQ(got[0].end, End::NoMoveMail);
  EXPECT_EQ(got[1].end, End::NoMoveMail);
  EXPECT_EQ(got[2].end, End::Delivered) << got[2].failure;
  EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 16).bytes, testmails::kGame);
  ASSERT_TRUE(p.waitDone(5s));
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

// Without IDLE the push asks once a poll interval: NOOP, then the search.
TEST_F(ImapReceiptPeer, AServerWithoutIdleIsPolled) {
  const std::string move = testmails::compose(testmails::MoveMail{});
  ScriptedPeer p;
  selected(p, "IMAP4rev1", 100)
      .expectLine("P0003 " + kSearchLine)
      .send("* SEARCH\r\nP0003 OK\r\n")
      .expectLine("P0004 NOOP")
      .send("P0004 OK\r\n")
      .expectLine("P0005 " + kSearchLine)
      .send("* SEARCH\r\nP0005 OK\r\n")
      .expectLine("P0006 NOOP")
      .send("* 2 EXISTS\r\nP0006 OK\r\n")
      .expectLine("P0007 " + kSearchLine)
      .send("* SEARCH 8\r\nP0007 OK\r\n")
      .expectLine("P0008 UID FETCH 8 ")
      .send(fetched("P0008", 8, move))
      .expectLine("P0009 UID STORE 8 +FLAGS.SILENT ($PartiepostGelesen)")
      .send("P0009 OK\r\n")
      .expectLine("P0010 CREATE \"Schach\"")
      .send("P0010 OK\r\n")
      // Without MOVE: a copy, the original marked deleted and expunged by its UID alone.
      .expectLine("P0011 UID COPY 8 \"Schach\"")
      .send("P0011 NO [CANNOT] kein Platz\r\n")
      .expectLine("P0012 NOOP")
      .send("P0012 OK\r\n")
      .expectLine("P0013 " + kSearchLine)
      .send("* SEARCH\r\nP0013 OK\r\n")
      .hang();
  p.start();

  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  r.PollInterval = 30ms;
  std::vector<ReceiptResult> got;
  r.onDone = [&](const ReceiptResult& x) { got.push_back(x); };
  r.startPush([] { return ReceiptSetup{}; });
  ASSERT_TRUE(loop.runUntil([&] { return !got.empty(); }, 10s));
  EXPECT_EQ(got[0].end, End::Delivered);
  // A copy that failed leaves the mail marked in the inbox; the polls go on.
  ASSERT_TRUE(loop.runUntil([&] { return p.lines().size() >= 13; }, 10s));
  EXPECT_FALSE(r.idling());
  EXPECT_EQ(r.connections(), 1);
  EXPECT_EQ(got.size(), 1u);
  r.stop();
  p.stop();
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

// A network that drops an idle connection without a word: the push ends its
// idle every AliveCheck and sends a NOOP; the NOOP's silence ends the
// connection after the inactivity time-out, and a new one is made.
TEST_F(ImapReceiptPeer, ASilentlyDroppedIdleIsNoticedAndTheConnectionRebuilt) {
  ScriptedPeer p;
  selected(p, "IMAP4rev1 IDLE", 100)
      .expectLine("P0003 " + kSearchLine)
      .send("* SEARCH\r\nP0003 OK\r\n")
      .expectLine("P0004 IDLE")
      .send("+ idling\r\n")
      .expectLine("DONE")
      .send("P0004 OK idle over\r\n")
      .expectLine("P0005 NOOP")
      .hang();
  p.start();
  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  r.AliveCheck = 50ms;
  r.BackoffStart = 20ms;
  r.Client.InactivityTimeout = 300ms;
  std::vector<std::string> said;
  r.onStatus = [&](const std::string& s) { said.push_back(s); };
  r.startPush([] { return ReceiptSetup{}; });
  ASSERT_TRUE(loop.runUntil([&] { return r.connections() >= 2; }, 10s)) << "the silence is noticed";
  EXPECT_FALSE(r.idling());
  EXPECT_NE(std::find_if(said.begin(), said.end(),
                         [](const std::string& s) { return s.find("neuer Versuch in") != std::string::npos; }),
            said.end());
  r.stop();
  p.stop();
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

// While the main window is busy (a send window holds the game file), the
// push searches nothing, and searches soon after.
TEST_F(ImapReceiptPeer, APushReceiptWaitsWhileTheWindowIsBusy) {
  ScriptedPeer p;
  selected(p, "IMAP4rev1 IDLE", 100).expectLine("P0003 " + kSearchLine).send("* SEARCH\r\nP0003 OK\r\n").hang();
  p.start();
  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  bool busy = true;
  int asked = 0;
  r.busy = [&] {
    ++asked;
    return busy;
  };
  r.startPush([] { return ReceiptSetup{}; });
  ASSERT_TRUE(loop.runUntil([&] { return asked > 0; }, 10s));
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(p.lines().size(), 2u) << "login and select only";
  busy = false;
  ASSERT_TRUE(loop.runUntil([&] { return p.lines().size() == 3; }, 10s)) << "the search follows";
  r.stop();
  p.stop();
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

// A mail told of in the same breath as the idle's go-ahead: the push ends
// the idle at once and looks, on the same connection.
TEST_F(ImapReceiptPeer, AMailToldWithTheIdlesGoAheadIsLookedAtAtOnce) {
  ScriptedPeer p;
  selected(p, "IMAP4rev1 IDLE", 100)
      .expectLine("P0003 " + kSearchLine)
      .send("* SEARCH\r\nP0003 OK\r\n")
      .expectLine("P0004 IDLE")
      .send("+ idling\r\n* 2 EXISTS\r\n")
      .expectLine("DONE")
      .send("P0004 OK idle over\r\n")
      .expectLine("P0005 NOOP")
      .send("P0005 OK\r\n")
      .expectLine("P0006 " + kSearchLine)
      .send("* SEARCH\r\nP0006 OK\r\n")
      .expectLine("P0007 IDLE")
      .send("+ idling\r\n")
      .hang();
  p.start();
  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  r.BackoffStart = 10s;  // a rebuilt connection would not come within the test
  r.startPush([] { return ReceiptSetup{}; });
  ASSERT_TRUE(loop.runUntil([&] { return p.lines().size() == 8 && r.idling(); }, 10s));
  EXPECT_EQ(r.connections(), 1);
  r.stop();
  p.stop();
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

// Marked by another program between the search and the fetch: that one
// took it; this one neither loads nor files it.
TEST_F(ImapReceiptPeer, AMailMarkedSinceTheSearchIsLeftToTheProgramThatMarkedIt) {
  ScriptedPeer p;
  selected(p, "IMAP4rev1 UIDPLUS MOVE", 100)
      .expectLine("P0003 " + kSearchLine)
      .send("* SEARCH 7\r\nP0003 OK\r\n")
      .expectLine("P0004 UID FETCH 7 ")
      .send(fetched("P0004", 7, testmails::compose(testmails::MoveMail{}), "$PartiepostGelesen"))
      .expectLine("P0005 LOGOUT")
      .send("* BYE\r\nP0005 OK\r\n");
  p.start();
  ImapReceipt r(loop, dialogs, account(p), dir_.path(kReceiptJournalName));
  std::optional<ReceiptResult> got;
  r.onDone = [&](const ReceiptResult& x) { got = x; };
  r.start({});
  ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }, 10s));
  EXPECT_EQ(got->end, End::NoMoveMail);
  EXPECT_FALSE(std::filesystem::exists("alice@chess.test.kvz"));
  ASSERT_TRUE(p.waitDone(5s));
  EXPECT_EQ(p.failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pp::mailplay
