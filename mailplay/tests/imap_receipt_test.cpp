// The IMAP receipt against the real Dovecot the test scripts start: a move
// taken, marked and filed over STARTTLS and TLS; nothing taken twice, by the
// same program or a second one; a mail gone between SEARCH and FETCH; push
// while idling, and after the connection was cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pp/mailplay/imap_receipt.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/file_io.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"
#include "receiver_mailbox.h"

namespace pp::mailplay {
namespace {

using namespace net::testsupport;
using namespace std::chrono_literals;
using testmails::kReceiver;
using End = ReceiptResult::End;

// The game on after 1. e4 e5 2. Nf3: Black's answer.
const std::string kGameOn =
    "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\nZeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:09\r\nInvers: NEIN\r\n";

std::string moveMail(const std::string& game, const std::string& subject) {
  testmails::MoveMail m;
  m.to = std::string(kReceiver) + "@chess.test";
  m.subject = subject;
  m.attachments = {{m.to + ".kvz", game}};
  return testmails::compose(m);
}

// The UIDs doveadm finds in a folder for a search, as many as it finds.
std::size_t found(const std::string& folder, const std::vector<std::string>& query) {
  std::vector<std::string> args{"search", "-u", kReceiver, "mailbox", folder};
  args.insert(args.end(), query.begin(), query.end());
  std::istringstream out(doveadm(MailEnv::get(), args, true));
  std::size_t n = 0;
  for (std::string line; std::getline(out, line);) n += !line.empty();
  return n;
}

struct Way {
  const char* name;
  net::MailSecurity security;
  bool tlsPort;
};
const Way kWays[] = {{"STARTTLS", net::MailSecurity::StartTls, false}, {"TLS", net::MailSecurity::Tls, true}};

class ImapReceiptDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_IMAP_MAIL_SERVERS();
    mailbox_.emplace();
    doveadm(env(), {"mailbox", "delete", "-u", kReceiver, "-r", "-s", kDefaultMoveFolder}, true);
  }
  static const MailEnv& env() { return MailEnv::get(); }
  static ImapAccount account(const Way& way) {
    ImapAccount a;
    a.host = "127.0.0.1";
    a.port = std::to_string(way.tlsPort ? env().imapsPort() : env().imapPort());
    a.security = way.security;
    a.caFile = env().tls().caFile;
    a.user = kReceiver;
    a.password = testmails::ReceiverMailbox::password();
    return a;
  }
  // One receipt to its end.
  ReceiptResult receive(ImapReceipt& r, const ReceiptSetup& setup = {}) {
    bool over = false;
    ReceiptResult got;
    r.onDone = [&](const ReceiptResult& x) {
      got = x;
      over = true;
    };
    r.start(setup);
    EXPECT_TRUE(loop.runUntil([&] { return over; }, 30s)) << "the receipt ends";
    return got;
  }
  std::string journalPath() const { return dir_.path(kReceiptJournalName); }

  pp::test::TempDir dir_{"imap-rcpt"};
  pp::test::WorkingDir cwd_{dir_.root()};
  std::optional<testmails::ReceiverMailbox> mailbox_;
  PollLoop loop;
  HeadlessDialogs dialogs;
};

TEST_F(ImapReceiptDovecot, AMoveIsTakenMarkedAndFiledAndNotTakenAgain) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    mailbox_->empty();
    doveadm(env(), {"mailbox", "delete", "-u", kReceiver, "-r", "-s", kDefaultMoveFolder}, true);
    std::remove(journalPath().c_str());
    std::remove("alice@chess.test.kvz");
    mailbox_->put(testmails::plainMail("carol@chess.test", "Re: KALVORINS-EMAIL-SCHACH? Nein", "nur ein Gruß\r\n"));
    mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));

    ImapReceipt r(loop, dialogs, account(way), journalPath());
    const ReceiptResult got = receive(r);
    EXPECT_EQ(got.end, End::Delivered) << got.failure;
    EXPECT_EQ(got.senderAddress, "alice@chess.test");
    EXPECT_EQ(got.gameFileName, "alice@chess.test.kvz");
    EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 16).bytes, testmails::kGame);
    // Kept on the server, marked and filed; the ordinary mail untouched.
    EXPECT_EQ(found(kDefaultMoveFolder, {"KEYWORD", kImapKeyword}), 1u);
    EXPECT_EQ(found(kDefaultMoveFolder, {"SEEN"}), 0u) << "fetched without marking it seen";
    EXPECT_EQ(found("INBOX", {"ALL"}), 1u);
    EXPECT_EQ(found("INBOX", {"KEYWORD", kImapKeyword}), 0u);

    // The next receipt, and a second program with a journal of its own, find nothing.
    EXPECT_EQ(receive(r).end, End::NoMoveMail);
    ImapReceipt second(loop, dialogs, account(way), dir_.path("other.journal"));
    EXPECT_EQ(receive(second).end, End::NoMoveMail);
    EXPECT_EQ(found(kDefaultMoveFolder, {"ALL"}), 1u);
  }
}

// A copy of the move the journal knows, unmarked again in another mailbox
// (a rebuilt one, with a new UIDVALIDITY), is filed without being loaded.
TEST_F(ImapReceiptDovecot, TheSameMoveAgainIsFiledNotLoaded) {
  mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));
  ImapReceipt r(loop, dialogs, account(kWays[0]), journalPath());
  ASSERT_EQ(receive(r).end, End::Delivered);
  mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));
  const ReceiptResult again = receive(r);
  EXPECT_EQ(again.end, End::NoMoveMail);
  EXPECT_FALSE(again.delivered);
  EXPECT_EQ(found(kDefaultMoveFolder, {"KEYWORD", kImapKeyword}), 2u);
  EXPECT_EQ(found("INBOX", {"ALL"}), 0u);
}

TEST_F(ImapReceiptDovecot, AMailGoneBetweenSearchAndFetchIsPassedOver) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved by another program" : "deleted by another program");
    mailbox_->empty();
    std::remove(journalPath().c_str());
    mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));
    ImapReceipt r(loop, dialogs, account(kWays[0]), journalPath());
    // While the search's answer comes in, another program takes the mail.
    bool done = false;
    r.onLog = [&](const std::string& line) {
      if (done || line.rfind("< * SEARCH ", 0) != 0) return;
      done = true;
      if (moved) {
        doveadm(env(), {"mailbox", "create", "-u", kReceiver, "Archiv"}, true);
        doveadm(env(), {"move", "-u", kReceiver, "Archiv", "mailbox", "INBOX", "ALL"});
      } else {
        doveadm(env(), {"expunge", "-u", kReceiver, "mailbox", "INBOX", "ALL"});
      }
    };
    const ReceiptResult got = receive(r);
    EXPECT_TRUE(done);
    EXPECT_EQ(got.end, End::NoMoveMail) << got.failure;
    EXPECT_FALSE(std::filesystem::exists("alice@chess.test.kvz"));
    doveadm(env(), {"mailbox", "delete", "-u", kReceiver, "-r", "-s", "Archiv"}, true);
  }
}

TEST_F(ImapReceiptDovecot, PushTakesAMoveWhileIdlingAndAgainAfterTheCut) {
  ImapReceipt r(loop, dialogs, account(kWays[1]), journalPath());
  r.BackoffStart = 100ms;
  std::vector<ReceiptResult> got;
  r.onDone = [&](const ReceiptResult& x) { got.push_back(x); };
  r.startPush([] { return ReceiptSetup{}; });
  ASSERT_TRUE(loop.runUntil([&] { return r.idling(); }, 20s));
  mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));
  ASSERT_TRUE(loop.runUntil([&] { return !got.empty(); }, 20s)) << "the move comes while idling";
  EXPECT_EQ(got[0].end, End::Delivered);
  EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 16).bytes, testmails::kGame);
  ASSERT_TRUE(loop.runUntil([&] { return r.idling(); }, 20s)) << "idles again";

  // The server drops the connection: rebuilt, and the next move comes too.
  doveadm(env(), {"kick", kReceiver});
  ASSERT_TRUE(loop.runUntil([&] { return r.connections() == 2 && r.idling(); }, 30s)) << "connected again";
  mailbox_->put(moveMail(kGameOn, "KALVORINS-EMAIL-SCHACH: S B8 - C6"));
  ASSERT_TRUE(loop.runUntil([&] { return got.size() == 2; }, 20s)) << "the next move comes after the cut";
  EXPECT_EQ(got[1].end, End::Delivered);
  EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 16).bytes, kGameOn);
  r.stop();
  EXPECT_EQ(found(kDefaultMoveFolder, {"KEYWORD", kImapKeyword}), 2u);
}

// Two programs idle on the same mailbox (the player's two computers; here
// both in one folder): the move is taken, and filed once, although both
// fetched it before either marked it; neither fails over it.
TEST_F(ImapReceiptDovecot, TwoProgramsIdlingOnOneMailboxBothShowTheMove) {
  pp::test::TempDir other("imap-rcpt-2");
  ImapReceipt first(loop, dialogs, account(kWays[0]), journalPath());
  ImapReceipt second(loop, dialogs, account(kWays[1]), other.path(kReceiptJournalName));
  std::vector<ReceiptResult> got;
  for (ImapReceipt* r : {&first, &second}) {
    r->onDone = [&](const ReceiptResult& x) { got.push_back(x); };
    r->startPush([] { return ReceiptSetup{}; });
  }
  ASSERT_TRUE(loop.runUntil([&] { return first.idling() && second.idling(); }, 20s));
  mailbox_->put(moveMail(testmails::kGame, "KALVORINS-EMAIL-SCHACH: S G1 - F3"));
  auto delivered = [&] {
    return std::count_if(got.begin(), got.end(), [](const ReceiptResult& r) { return r.delivered; });
  };
  ASSERT_TRUE(loop.runUntil([&] { return delivered() > 0 && first.idling() && second.idling(); }, 20s));
  for (const ReceiptResult& r : got) {
    EXPECT_TRUE(r.end == End::Delivered || r.end == End::NoMoveMail) << r.failure;
    for (const ReceiptNotice& n : r.notices) EXPECT_EQ(n.kind, ReceiptNotice::Kind::AlreadyLoaded) << n.detail;
  }
  EXPECT_EQ(first.connections(), 1) << "no connection lost over it";
  EXPECT_EQ(second.connections(), 1);
  EXPECT_EQ(found(kDefaultMoveFolder, {"KEYWORD", kImapKeyword}), 1u);
  EXPECT_EQ(found("INBOX", {"ALL"}), 0u);
  first.stop();
  second.stop();
}

// The protocol is one more key of MAILRCV.INI: a file without it is POP3,
// as every file before; the port follows the choice unless it is the player's own.
TEST(ReceiveProtocolSetting, KeptInTheSettingsFileAndFollowedByThePort) {
  pp::test::TempDir dir("rcv-protocol");
  const std::string ini = dir.path(kReceiveIniName);
  ASSERT_TRUE(testmails::writeReceiveSettings(ini, "mail.example.test", "995", "anna", "pw"));
  PollLoop loop;
  HeadlessDialogs dialogs;
  {
    TPOP3ExcercizerForm f(loop, dialogs, ini);
    EXPECT_EQ(f.protocol(), ReceiveProtocol::Pop3) << "a file without the key";
    EXPECT_EQ(f.MoveFolder, kDefaultMoveFolder);
    EXPECT_FALSE(f.DeleteTaken);
    f.Verschluesselung.text = "SSL/TLS";
    struct Case {
      const char* protocol;
      std::string port, want;
    };
    for (const Case& c : {Case{"IMAP", "995", "993"}, Case{"POP3", "993", "995"}, Case{"IMAP", "", "993"},
                          Case{"IMAP", "10993", "10993"}, Case{"POP3", "143", "995"}}) {
      f.PortEdit.text = c.port;
      f.Protokoll.text = c.protocol;
      f.ProtokollChange();
      EXPECT_EQ(f.PortEdit.text, c.want) << c.protocol << " from " << c.port;
    }
    f.Protokoll.text = "IMAP";
    f.PortEdit.text = "993";
    f.MoveFolder = "Partien";
    f.Close();
  }
  TPOP3ExcercizerForm again(loop, dialogs, ini);
  EXPECT_EQ(again.protocol(), ReceiveProtocol::Imap);
  const ImapAccount a = imapAccountOf(again);
  EXPECT_EQ(a.host, "mail.example.test");
  EXPECT_EQ(a.port, "993");
  EXPECT_EQ(a.folder, "Partien");
  EXPECT_EQ(a.user, "anna");
  EXPECT_EQ(a.password, "pw");
  EXPECT_FALSE(a.deleteTaken);
}

}  // namespace
}  // namespace pp::mailplay
