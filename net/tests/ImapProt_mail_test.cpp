// The IMAP client against the real Dovecot the test scripts start: plain,
// STARTTLS and TLS from the first byte through the test CA.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "imap_test_harness.h"
#include "pp/net/ImapProt.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"

namespace pp::net {
namespace {

using imaptest::ImapHarness;
using namespace testsupport;
using Rq = TImapRequest;
using namespace std::chrono_literals;

// The mailbox these tests own while they run.
constexpr const char* kUser = "erin";
constexpr const char* kMarker = "KALVORINS-EMAIL-SCHACH:";
constexpr const char* kKeyword = "$PartiepostGelesen";
constexpr const char* kFolder = "Schach";

std::string unique(const char* what) {
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
}

std::string mail(const std::string& subject, const std::string& body) {
  return "From: dave@chess.test\nTo: erin@chess.test\nSubject: " + subject + "\n\n" + body + "\n";
}

// As the server serves it: every line ended by CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<ImapArg> unmarkedMoves() {
  return {ImapArg::atom("UNKEYWORD"), ImapArg::atom(kKeyword), ImapArg::atom("SUBJECT"), ImapArg::string(kMarker)};
}

struct Way {
  const char* name;
  MailSecurity security;
  bool tlsPort;
};
const Way kWays[] = {
    {"plain", MailSecurity::None, false},
    {"STARTTLS", MailSecurity::StartTls, false},
    {"TLS", MailSecurity::Tls, true},
};

class ImapDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_IMAP_MAIL_SERVERS();
    mailbox_.emplace(env(), kUser);
    doveadm(env(), {"mailbox", "delete", "-u", kUser, "-r", "-s", kFolder}, true);
    set(h, kWays[1]);
  }
  void TearDown() override {
    if (h.cli.Connected() && h.cli.State() == TImapState::imapReady) h.run([&] { h.cli.Logout(); });
  }
  static const MailEnv& env() { return MailEnv::get(); }
  static void set(ImapHarness& x, const Way& way) {
    x.cli.Port = std::to_string(way.tlsPort ? env().imapsPort() : env().imapPort());
    x.cli.Security = way.security;
    x.cli.TlsOptions.caFile = env().tls().caFile;
    x.cli.UserName = kUser;
    x.cli.PassWord = env().user(kUser).password;
  }
  // Open and SELECT INBOX.
  void openInbox(ImapHarness& x) {
    ASSERT_EQ(x.run([&] { x.cli.Open(); }), 0) << x.cli.ErrorMessage();
    ASSERT_EQ(x.run([&] { x.cli.Select("INBOX"); }), 0) << x.cli.ErrorMessage();
  }
  std::vector<std::uint32_t> searchMoves(ImapHarness& x) {
    EXPECT_EQ(x.run([&] { x.cli.UidSearch(unmarkedMoves()); }), 0) << x.cli.ErrorMessage();
    std::vector<std::uint32_t> r = x.cli.SearchResults();
    std::sort(r.begin(), r.end());
    return r;
  }
  // A mail through the real Postfix, by the program's own SMTP client on
  // the same loop, so the IMAP client goes on meanwhile.
  void deliverThroughPostfix(ImapHarness& x, const std::string& subject) {
    TSmtpCli smtp(x.loop);
    smtp.Host = env().smtpHost();
    smtp.Port = std::to_string(env().smtpPort());
    smtp.SignOn = "client.test";
    smtp.HdrFrom = smtp.FromName = "dave@chess.test";
    smtp.HdrTo = env().user(kUser).address;
    smtp.HdrSubject = subject;
    smtp.RcptName = {smtp.HdrTo};
    smtp.OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      if (n > 1) more = false;
      else line = "B E2 - E4";
    };
    std::vector<std::uint16_t> errors;
    bool over = false;
    smtp.OnRequestDone = [&](TCustomSmtpClient& c, TSmtpRequest rq, std::uint16_t e) {
      errors.push_back(e);
      if (e != 0 || rq == TSmtpRequest::smtpQuit) over = true;
      else if (rq == TSmtpRequest::smtpOpen) c.Mail();
      else if (rq == TSmtpRequest::smtpMail) c.Quit();
    };
    smtp.Open();
    ASSERT_TRUE(x.loop.runUntil([&] { return over; }, 15s));
    ASSERT_EQ(errors, (std::vector<std::uint16_t>{0, 0, 0}));
  }

  std::optional<LockedEmptyMailbox> mailbox_;
  ImapHarness h;
};

// The receipt's round on each kind of connection: search the unmarked move
// mails, fetch one without marking it seen, mark it, file it away.
TEST_F(ImapDovecot, SearchFetchMarkAndFileAMoveMail) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    emptyMailbox(env(), kUser);
    doveadm(env(), {"mailbox", "delete", "-u", kUser, "-r", "-s", kFolder}, true);
    ImapHarness x;
    set(x, way);
    const std::string first = mail(std::string(kMarker) + " B E2 - E4 " + unique("a"), "move one\n.\n..dots");
    const std::string second = mail(std::string(kMarker) + " S G8 - F6 " + unique("b"), "move two");
    putMail(env(), kUser, first);
    putMail(env(), kUser, second);
    putMail(env(), kUser, mail("Mittagessen", "no move"));

    ASSERT_EQ(x.run([&] { x.cli.Open(); }), 0) << x.cli.ErrorMessage();
    EXPECT_EQ(x.cli.ProtocolState(), TImapProtocolState::imapAuthenticated);
    EXPECT_EQ(x.cli.Facts().tls.has_value(), way.security != MailSecurity::None);
    EXPECT_TRUE(x.cli.Facts().loginAccepted);
    // What the server offers once logged in, not what it said before.
    for (const char* cap : {"IDLE", "MOVE", "UIDPLUS", "CONDSTORE"}) EXPECT_TRUE(x.cli.HasCapability(cap)) << cap;
    EXPECT_FALSE(x.shownContains(x.cli.PassWord)) << "the password went to the log";

    ASSERT_EQ(x.run([&] { x.cli.Select("INBOX"); }), 0) << x.cli.ErrorMessage();
    EXPECT_EQ(x.cli.ProtocolState(), TImapProtocolState::imapSelected);
    EXPECT_EQ(x.cli.Exists(), 3u);
    EXPECT_NE(x.cli.UidValidity(), 0u);
    EXPECT_GE(x.cli.UidNext(), 4u);
    EXPECT_NE(x.cli.HighestModSeq(), 0u);

    const auto hits = searchMoves(x);
    ASSERT_EQ(hits.size(), 2u);
    ASSERT_EQ(x.run([&] { x.cli.UidFetch({hits[0]}); }), 0) << x.cli.ErrorMessage();
    ASSERT_EQ(x.cli.Messages().size(), 1u);
    const ImapMessage got = x.cli.Messages()[0];
    EXPECT_EQ(got.uid, hits[0]);
    EXPECT_EQ(got.body, crlf(first)) << "the whole mail, byte for byte";
    EXPECT_EQ(std::count(got.flags.begin(), got.flags.end(), "\\Seen"), 0) << "a peek leaves it unseen";
    EXPECT_NE(got.modSeq, 0u);

    // Marked only if nobody touched it since the fetch.
    ASSERT_EQ(x.run([&] { x.cli.UidStore({got.uid}, {kKeyword}, true, got.modSeq); }), 0) << x.cli.ErrorMessage();
    EXPECT_TRUE(x.cli.Modified().empty());
    EXPECT_EQ(searchMoves(x), (std::vector<std::uint32_t>{hits[1]})) << "a marked mail is no longer found";
    ASSERT_EQ(x.run([&] { x.cli.UidFetch({got.uid}); }), 0);
    ASSERT_EQ(x.cli.Messages().size(), 1u);
    const auto& flags = x.cli.Messages()[0].flags;
    EXPECT_EQ(std::count(flags.begin(), flags.end(), kKeyword), 1);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "\\Seen"), 0);
    // The mod-sequence of the fetch is stale now: a second store is left alone.
    ASSERT_EQ(x.run([&] { x.cli.UidStore({got.uid}, {"$Other"}, true, got.modSeq); }), 0);
    EXPECT_EQ(x.cli.Modified(), (std::vector<std::uint32_t>{got.uid}));

    // The folder, made twice: the second time it is there already.
    ASSERT_EQ(x.run([&] { x.cli.Create(kFolder); }), 0) << x.cli.ErrorMessage();
    ASSERT_EQ(x.run([&] { x.cli.Create(kFolder); }), 0) << x.cli.ErrorMessage();
    ASSERT_EQ(x.run([&] { x.cli.UidMove({got.uid}, kFolder); }), 0) << x.cli.ErrorMessage();
    EXPECT_NE(x.cli.CopyUidValidity(), 0u);
    ASSERT_EQ(x.cli.CopiedUids().size(), 1u);
    EXPECT_EQ(x.cli.Exists(), 2u);

    ASSERT_EQ(x.run([&] { x.cli.Examine(kFolder); }), 0) << x.cli.ErrorMessage();
    EXPECT_EQ(x.cli.Exists(), 1u);
    EXPECT_EQ(x.cli.UidValidity(), x.cli.CopyUidValidity());
    ASSERT_EQ(x.run([&] { x.cli.UidFetch(x.cli.CopiedUids()); }), 0);
    ASSERT_EQ(x.cli.Messages().size(), 1u);
    EXPECT_EQ(x.cli.Messages()[0].body, crlf(first));
    EXPECT_EQ(std::count(x.cli.Messages()[0].flags.begin(), x.cli.Messages()[0].flags.end(), kKeyword), 1);

    ASSERT_EQ(x.run([&] { x.cli.Logout(); }), 0) << x.cli.ErrorMessage();
    EXPECT_FALSE(x.cli.Connected());
    EXPECT_EQ(x.lastRq(), Rq::imapLogout);
  }
}

TEST_F(ImapDovecot, WrongPasswordEndsOpenWithTheServersWords) {
  h.cli.PassWord += "x";
  EXPECT_EQ(h.run([&] { h.cli.Open(); }), 500);
  EXPECT_EQ(h.lastRq(), Rq::imapOpen);
  EXPECT_NE(h.cli.ErrorMessage().find("NO [AUTHENTICATIONFAILED]"), std::string::npos) << h.cli.ErrorMessage();
  EXPECT_TRUE(h.cli.Facts().loginSent);
  EXPECT_FALSE(h.cli.Facts().loginAccepted);
  EXPECT_EQ(h.cli.ProtocolState(), TImapProtocolState::imapNotAuthenticated);
  // The connection stays; the right password then gets in.
  h.cli.PassWord = env().user(kUser).password;
  EXPECT_EQ(h.run([&] { h.cli.Login(); }), 0) << h.cli.ErrorMessage();
  EXPECT_EQ(h.lastRq(), Rq::imapLogin);
}

TEST_F(ImapDovecot, AMailDeliveredThroughPostfixShowsWhileIdling) {
  ASSERT_NO_FATAL_FAILURE(openInbox(h));
  ASSERT_EQ(h.cli.Exists(), 0u);
  ASSERT_EQ(h.run([&] { h.cli.Idle(); }), 0) << h.cli.ErrorMessage();
  EXPECT_EQ(h.cli.State(), TImapState::imapIdling);
  const std::string subject = std::string(kMarker) + " D D1 - H5 " + unique("idle");
  ASSERT_NO_FATAL_FAILURE(deliverThroughPostfix(h, subject));
  ASSERT_TRUE(h.loop.runUntil([&] { return !h.exists.empty() && h.exists.back() >= 1; }, 10s))
      << "no EXISTS while idling";
  EXPECT_EQ(h.cli.Exists(), 1u);
  EXPECT_EQ(h.cli.State(), TImapState::imapIdling) << "the push left the idle running";
  ASSERT_EQ(h.run([&] { h.cli.Done(); }), 0) << h.cli.ErrorMessage();
  EXPECT_EQ(h.lastRq(), Rq::imapDone);
  const auto hits = searchMoves(h);
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_EQ(h.run([&] { h.cli.UidFetch(hits); }), 0);
  ASSERT_EQ(h.cli.Messages().size(), 1u);
  EXPECT_NE(h.cli.Messages()[0].body.find(subject), std::string::npos);
}

TEST_F(ImapDovecot, ConnectionCutWhileIdlingEndsTheIdleOnce) {
  ASSERT_NO_FATAL_FAILURE(openInbox(h));
  ASSERT_EQ(h.run([&] { h.cli.Idle(); }), 0) << h.cli.ErrorMessage();
  const std::size_t before = h.done.size();
  doveadm(env(), {"kick", kUser});
  EXPECT_EQ(h.await(before, 10s), 10004);
  EXPECT_EQ(h.lastRq(), Rq::imapDone);
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.State(), TImapState::imapReady);
  EXPECT_EQ(h.cli.ProtocolState(), TImapProtocolState::imapDisconnected);
  EXPECT_NE(h.cli.ErrorMessage().find("goodbye"), std::string::npos) << h.cli.ErrorMessage();
  EXPECT_EQ(std::count(h.sessions.begin(), h.sessions.end(), "closed 0"), 1);
  // The client takes a new connection at once.
  EXPECT_EQ(h.run([&] { h.cli.Open(); }), 0) << h.cli.ErrorMessage();
}

// Another program takes the mail between our SEARCH and our FETCH, moving
// it away or deleting it: the FETCH ends without it, and nothing else breaks.
TEST_F(ImapDovecot, AMailGoneBetweenSearchAndFetchIsMissingNotFatal) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "deleted");
    emptyMailbox(env(), kUser);
    putMail(env(), kUser, mail(std::string(kMarker) + " B A2 - A4 " + unique("gone"), "soon gone"));
    putMail(env(), kUser, mail(std::string(kMarker) + " B H2 - H3 " + unique("kept"), "stays"));
    ImapHarness x, y;
    set(x, kWays[1]);
    set(y, kWays[2]);
    ASSERT_NO_FATAL_FAILURE(openInbox(x));
    const auto hits = searchMoves(x);
    ASSERT_EQ(hits.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(openInbox(y));
    if (moved) {
      ASSERT_EQ(y.run([&] { y.cli.Create(kFolder); }), 0);
      ASSERT_EQ(y.run([&] { y.cli.UidMove({hits[0]}, kFolder); }), 0) << y.cli.ErrorMessage();
    } else {
      ASSERT_EQ(y.run([&] { y.cli.UidStore({hits[0]}, {"\\Deleted"}); }), 0) << y.cli.ErrorMessage();
      ASSERT_EQ(y.run([&] { y.cli.UidExpunge({hits[0]}); }), 0) << y.cli.ErrorMessage();
    }

    const std::uint16_t e = x.run([&] { x.cli.UidFetch(hits); });
    EXPECT_TRUE(e == 0 || e == 500) << e;
    ASSERT_EQ(x.cli.Messages().size(), 1u) << "the mail still there comes";
    EXPECT_EQ(x.cli.Messages()[0].uid, hits[1]);
    EXPECT_TRUE(x.cli.Connected());
    // The session goes on, and now knows the mail is gone.
    EXPECT_EQ(x.run([&] { x.cli.Noop(); }), 0);
    EXPECT_EQ(x.cli.Exists(), 1u);
    EXPECT_EQ(searchMoves(x), (std::vector<std::uint32_t>{hits[1]}));
    for (ImapHarness* c : {&x, &y}) EXPECT_EQ(c->run([&] { c->cli.Logout(); }), 0);
  }
}

TEST_F(ImapDovecot, RefusedBeforeAnythingIsSent) {
  // Before the login: nothing of the mailbox is there yet.
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0) << h.cli.ErrorMessage();
  struct Case {
    const char* name;
    std::function<void()> start;
    const char* says;
  };
  const Case cases[] = {
      {"SELECT", [&] { h.cli.Select("INBOX"); }, "SELECT command invalid now"},
      {"FETCH", [&] { h.cli.UidFetch({1}); }, "FETCH command invalid now"},
      {"IDLE", [&] { h.cli.Idle(); }, "IDLE command invalid now"},
      {"DONE", [&] { h.cli.Done(); }, "not idling"},
      {"second connect", [&] { h.cli.Connect(); }, "already connected"},
  };
  const std::size_t reports = h.done.size();
  for (const Case& c : cases) EXPECT_NE(ImapHarness::refusal(c.start).find(c.says), std::string::npos) << c.name;
  ASSERT_EQ(h.run([&] { h.cli.Login(); }), 0) << h.cli.ErrorMessage();
  ASSERT_EQ(h.run([&] { h.cli.Select("INBOX"); }), 0);
  const Case selected[] = {
      {"no UIDs", [&] { h.cli.UidFetch({}); }, "No message"},
      {"UID 0", [&] { h.cli.UidStore({0}, {kKeyword}); }, "0 is no message"},
      {"keyword with a blank", [&] { h.cli.UidStore({1}, {"two words"}); }, "Not a flag"},
      {"mailbox with a control character", [&] { h.cli.Create("Sch\tach"); }, "control character"},
      {"NUL in a search", [&] { h.cli.UidSearch({ImapArg::atom("SUBJECT"), ImapArg::string(std::string("a\0b", 3))}); },
       "NUL"},
      {"login again", [&] { h.cli.Login(); }, "LOGIN command invalid now"},
  };
  for (const Case& c : selected) EXPECT_NE(ImapHarness::refusal(c.start).find(c.says), std::string::npos) << c.name;
  h.loop.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(h.done.size(), reports + 2) << "a refusal reports nothing";
  EXPECT_EQ(h.run([&] { h.cli.Noop(); }), 0) << "nothing half-sent is left on the line";
}

// Mailbox names beyond ASCII travel in the wire's own spelling and come
// back as they were.
TEST_F(ImapDovecot, AFolderNameWithUmlautsIsMadeAndFilled) {
  putMail(env(), kUser, mail(std::string(kMarker) + " T A1 - A3 " + unique("umlaut"), "x"));
  ASSERT_NO_FATAL_FAILURE(openInbox(h));
  const std::string name = "Z\xC3\xBCge & Co";
  doveadm(env(), {"mailbox", "delete", "-u", kUser, "-r", "-s", name}, true);
  ASSERT_EQ(h.run([&] { h.cli.Create(name); }), 0) << h.cli.ErrorMessage();
  const auto hits = searchMoves(h);
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_EQ(h.run([&] { h.cli.UidMove(hits, name); }), 0) << h.cli.ErrorMessage();
  const std::string listed = doveadm(env(), {"mailbox", "list", "-u", kUser});
  EXPECT_NE(listed.find(name), std::string::npos) << listed;
  doveadm(env(), {"mailbox", "delete", "-u", kUser, "-r", "-s", name}, true);
}

}  // namespace
}  // namespace pp::net
