// The IMAP client against a scripted loopback peer, for what a real server
// will not do: refuse LOGIN in the clear, lack IDLE or MOVE, change
// UIDVALIDITY, strip STARTTLS, and the hostile answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap_test_harness.h"
#include "pp/net/ImapProt.h"
#include "pp/net/base64.h"
#include "pp/net/testsupport/scripted_peer.h"

namespace pp::net {
namespace {

using imaptest::ImapHarness;
using testsupport::ScriptedPeer;
using Rq = TImapRequest;
using namespace std::chrono_literals;

constexpr const char* kCaps = "IMAP4rev1 IDLE LITERAL+ UIDPLUS MOVE";

ScriptedPeer& loggedIn(ScriptedPeer& p, const std::string& caps = kCaps) {
  return p.send("* OK [CAPABILITY " + caps + "] hi\r\n")
      .expectLine("P0001 LOGIN \"u\" \"p\"")
      .send("P0001 OK [CAPABILITY " + caps + "] in\r\n");
}
ScriptedPeer& selected(ScriptedPeer& p, const std::string& caps = kCaps) {
  return loggedIn(p, caps)
      .expectLine("P0002 SELECT \"INBOX\"")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 100] v\r\n* OK [UIDNEXT 9] n\r\nP0002 OK [READ-WRITE] selected\r\n");
}

// The client logs in as "u" with "p" at the peer.
void aim(ImapHarness& x, const ScriptedPeer& p) {
  x.cli.UserName = "u";
  x.cli.PassWord = "p";
  x.cli.Port = std::to_string(p.port());
}
void openSelected(ImapHarness& x) {
  ASSERT_EQ(x.run([&] { x.cli.Open(); }), 0) << x.cli.ErrorMessage();
  ASSERT_EQ(x.run([&] { x.cli.Select("INBOX"); }), 0) << x.cli.ErrorMessage();
}

struct PeerTest : ::testing::Test {
  ScriptedPeer peer{5s};
  ImapHarness h;
  // The peer then holds the line until the client has gone.
  void start() {
    peer.waitForClose();
    peer.start();
    aim(h, peer);
  }
  // The peer's script ran as written.
  void peerDone() {
    h.cli.Abort();
    EXPECT_TRUE(peer.waitDone(5s));
    EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  }
};

// How the login goes out for what the server offers.
TEST_F(PeerTest, LoginFollowsWhatTheServerOffers) {
  const std::string plain = base64Encode(std::string("\0u\0p", 4));
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    MailSecurity security;
    std::uint16_t error;
    const char* message;
  };
  const Case cases[] = {
      {"LOGIN refused in the clear: AUTHENTICATE PLAIN with the answer on the line",
       [&](ScriptedPeer& p) {
         p.send("* OK [CAPABILITY IMAP4rev1 SASL-IR LOGINDISABLED AUTH=PLAIN] hi\r\n")
             .expectLine("P0001 AUTHENTICATE PLAIN " + plain)
             .send("P0001 OK [CAPABILITY IMAP4rev1] in\r\n");
       },
       MailSecurity::None, 0, ""},
      {"... and after the go-ahead without SASL-IR",
       [&](ScriptedPeer& p) {
         p.send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n")
             .expectLine("P0001 AUTHENTICATE PLAIN")
             .send("+ \r\n")
             .expectLine(plain)
             .send("P0001 OK [CAPABILITY IMAP4rev1] in\r\n");
       },
       MailSecurity::None, 0, ""},
      {"... a second challenge is called off",
       [&](ScriptedPeer& p) {
         p.send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n")
             .expectLine("P0001 AUTHENTICATE PLAIN")
             .send("+ \r\n")
             .expectLine(plain)
             .send("+ more?\r\n")
             .expectLine("*")
             .send("P0001 BAD cancelled\r\n");
       },
       MailSecurity::None, 500, "BAD cancelled"},
      {"LOGIN refused and no PLAIN: nothing goes out",
       [](ScriptedPeer& p) {
         p.send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=GSSAPI] hi\r\n").waitForClose();
       },
       MailSecurity::None, 500, "LOGINDISABLED"},
      {"no capabilities in the greeting: asked first",
       [](ScriptedPeer& p) {
         p.send("* OK hi\r\n")
             .expectLine("P0001 CAPABILITY")
             .send("* CAPABILITY IMAP4rev1 IDLE\r\nP0001 OK\r\n")
             .expectLine("P0002 LOGIN \"u\" \"p\"")
             .send("P0002 OK in\r\n")
             .expectLine("P0003 CAPABILITY")
             .send("* CAPABILITY IMAP4rev1 IDLE MOVE\r\nP0003 OK\r\n");
       },
       MailSecurity::None, 0, ""},
      {"STARTTLS wanted, the server logs in at once (PREAUTH)",
       [](ScriptedPeer& p) { p.send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome\r\n").waitForClose(); },
       MailSecurity::StartTls, 500, "PREAUTH"},
      {"STARTTLS wanted, not offered",
       [](ScriptedPeer& p) { p.send("* OK [CAPABILITY IMAP4rev1] hi\r\n").waitForClose(); }, MailSecurity::StartTls,
       500, "kein STARTTLS"},
      {"STARTTLS wanted, refused",
       [](ScriptedPeer& p) {
         p.send("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n")
             .expectLine("P0001 STARTTLS")
             .send("P0001 NO not today\r\n")
             .waitForClose();
       },
       MailSecurity::StartTls, 500, "nimmt STARTTLS nicht an"},
      {"a greeting of BYE", [](ScriptedPeer& p) { p.send("* BYE too busy\r\n").close(); }, MailSecurity::None, 500,
       "BYE too busy"},
      {"no greeting at all", [](ScriptedPeer& p) { p.send("220 smtp.example ESMTP\r\n").close(); }, MailSecurity::None,
       500, "No IMAP greeting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p(5s);
    c.script(p);
    p.waitForClose();
    p.start();
    ImapHarness x;
    aim(x, p);
    x.cli.Security = c.security;
    EXPECT_EQ(x.run([&] { x.cli.Open(); }), c.error);
    EXPECT_EQ(x.lastRq(), Rq::imapOpen);
    EXPECT_NE(x.cli.ErrorMessage().find(c.message), std::string::npos) << x.cli.ErrorMessage();
    if (c.error == 0) {
      EXPECT_EQ(x.cli.ProtocolState(), TImapProtocolState::imapAuthenticated);
    }
    x.cli.Abort();
    EXPECT_TRUE(p.waitDone(5s));
    EXPECT_TRUE(p.failures().empty()) << p.failures().front();
    EXPECT_FALSE(x.shownContains(plain)) << "the login's answer went to the log";
    if (c.security != MailSecurity::None || c.error == 500) {
      for (const std::string& line : p.lines())
        EXPECT_EQ(line.find("LOGIN \""), std::string::npos) << "sent: " << line;
    }
  }
}

// A literal goes out only after the server's go-ahead; refused, it never
// goes at all.
TEST_F(PeerTest, ALiteralWaitsForTheGoAhead) {
  peer.send("* OK [CAPABILITY IMAP4rev1] hi\r\n")
      .expectLine("P0001 LOGIN \"u\" {3}")
      .pause(100ms)
      .send("P0001 NO [AUTHENTICATIONFAILED] no literals today\r\n")
      .expectLine("P0002 LOGIN \"u\" {3}")
      .send("+ go\r\n")
      .expectLine("p\xC3\xA4")
      .send("P0002 OK [CAPABILITY IMAP4rev1] in\r\n");
  start();
  h.cli.PassWord = "p\xC3\xA4";
  EXPECT_EQ(h.run([&] { h.cli.Open(); }), 500);
  EXPECT_EQ(h.run([&] { h.cli.Login(); }), 0) << h.cli.ErrorMessage();
  peerDone();
  EXPECT_EQ(peer.lines(), (std::vector<std::string>{"P0001 LOGIN \"u\" {3}", "P0002 LOGIN \"u\" {3}", "p\xC3\xA4"}))
      << "the refused literal was sent anyway";
  EXPECT_FALSE(h.shownContains("p\xC3\xA4"));
}

// Without MOVE the mail is copied, marked deleted and expunged: by its UID
// where the server can, else by a plain EXPUNGE.
TEST_F(PeerTest, MoveWithoutMoveCopiesMarksAndExpunges) {
  for (const bool uidplus : {true, false}) {
    SCOPED_TRACE(uidplus ? "UIDPLUS" : "plain");
    ScriptedPeer p(5s);
    const std::string caps = uidplus ? "IMAP4rev1 UIDPLUS" : "IMAP4rev1";
    selected(p, caps)
        .expectLine("P0003 UID COPY 7 \"Schach\"")
        .send(std::string("P0003 OK ") + (uidplus ? "[COPYUID 55 7 3] " : "") + "copied\r\n")
        .expectLine("P0004 UID STORE 7 +FLAGS.SILENT (\\Deleted)")
        .send("P0004 OK stored\r\n")
        .expectLine(uidplus ? "P0005 UID EXPUNGE 7" : "P0005 EXPUNGE")
        .send("* 1 EXPUNGE\r\nP0005 OK expunged\r\n")
        .waitForClose();
    p.start();
    ImapHarness x;
    aim(x, p);
    ASSERT_NO_FATAL_FAILURE(openSelected(x));
    EXPECT_EQ(x.run([&] { x.cli.UidMove({7}, "Schach"); }), 0) << x.cli.ErrorMessage();
    EXPECT_EQ(x.lastRq(), Rq::imapMove);
    EXPECT_EQ(x.cli.Exists(), 1u);
    EXPECT_EQ(x.cli.CopyUidValidity(), uidplus ? 55u : 0u);
    EXPECT_EQ(x.cli.CopiedUids(), uidplus ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{});
    x.cli.Abort();
    EXPECT_TRUE(p.waitDone(5s));
    EXPECT_TRUE(p.failures().empty()) << p.failures().front();
  }
}

TEST_F(PeerTest, AFailedCopyLeavesTheMailAlone) {
  selected(peer, "IMAP4rev1 UIDPLUS")
      .expectLine("P0003 UID COPY 7 \"Schach\"")
      .send("P0003 NO [TRYCREATE] no such mailbox\r\n")
      .expectLine("P0004 NOOP")
      .send("P0004 OK\r\n");
  start();
  ASSERT_NO_FATAL_FAILURE(openSelected(h));
  EXPECT_EQ(h.run([&] { h.cli.UidMove({7}, "Schach"); }), 500);
  EXPECT_EQ(h.cli.LastCode(), "TRYCREATE");
  EXPECT_NE(h.cli.ErrorMessage().find("NO [TRYCREATE] no such mailbox"), std::string::npos) << h.cli.ErrorMessage();
  EXPECT_EQ(h.run([&] { h.cli.Noop(); }), 0);
  EXPECT_EQ(h.cli.ErrorMessage(), "") << "the reason of a request gone by";
  peerDone();
}

// A server without IDLE is polled; IDLE is refused before anything is sent.
TEST_F(PeerTest, AServerWithoutIdleIsPolled) {
  selected(peer, "IMAP4rev1")
      .expectLine("P0003 NOOP")
      .send("* 3 EXISTS\r\nP0003 OK\r\n");
  start();
  ASSERT_NO_FATAL_FAILURE(openSelected(h));
  EXPECT_NE(ImapHarness::refusal([&] { h.cli.Idle(); }).find("no IDLE"), std::string::npos);
  EXPECT_EQ(h.cli.State(), TImapState::imapReady);
  EXPECT_EQ(h.run([&] { h.cli.Noop(); }), 0);
  EXPECT_EQ(h.exists, (std::vector<std::uint32_t>{2, 3}));
  peerDone();
}

// The idle's end, however it comes, reports once as imapDone.
TEST_F(PeerTest, AnIdleEndsOnceHoweverItEnds) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> afterIdling;
    bool sendDone;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"by DONE", [](ScriptedPeer& p) { p.expectLine("DONE").send("P0003 OK idle over\r\n").waitForClose(); }, true, 0},
      {"by the server", [](ScriptedPeer& p) { p.send("P0003 OK enough idling\r\n").waitForClose(); }, false, 0},
      {"by a BYE and the close", [](ScriptedPeer& p) { p.send("* BYE shutting down\r\n").close(); }, false, 10004},
      {"by a reset", [](ScriptedPeer& p) { p.reset(); }, false, 10004},
      {"by a flood of pushes",
       [](ScriptedPeer& p) { p.flood("* 5 EXISTS\r\n", std::size_t(12) * 200000); }, false, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p(5s);
    selected(p).expectLine("P0003 IDLE").send("+ idling\r\n").send("* 4 EXISTS\r\n");
    c.afterIdling(p);
    p.start();
    ImapHarness x;
    aim(x, p);
    ASSERT_NO_FATAL_FAILURE(openSelected(x));
    // The idle's start and its end, each reported once, in that order.
    const std::size_t before = x.done.size();
    x.cli.Idle();
    if (c.sendDone) {
      ASSERT_TRUE(x.loop.runUntil([&] { return !x.exists.empty() && x.exists.back() == 4; }, 5s));
      x.cli.Done();
    }
    ASSERT_TRUE(x.loop.runUntil([&] { return x.done.size() >= before + 2; }, 10s)) << x.cli.ErrorMessage();
    x.loop.runUntil([] { return false; }, 20ms);
    ASSERT_EQ(x.done.size(), before + 2);
    EXPECT_EQ(x.done[before], (imaptest::ImapDone{Rq::imapIdle, 0}));
    EXPECT_EQ(x.done[before + 1], (imaptest::ImapDone{Rq::imapDone, c.error})) << x.cli.ErrorMessage();
    EXPECT_EQ(x.cli.State(), TImapState::imapReady);
    EXPECT_EQ(x.cli.Connected(), c.error == 0);
    p.stop();
    x.loop.runUntil([] { return false; }, 10ms);
    EXPECT_EQ(x.loop.liveHandles(), 0u) << "nothing left in the loop";
  }
}

TEST_F(PeerTest, AnIdleAnsweredBeforeItBeganFails) {
  selected(peer).expectLine("P0003 IDLE").send("P0003 OK nothing to idle for\r\n");
  start();
  ASSERT_NO_FATAL_FAILURE(openSelected(h));
  EXPECT_EQ(h.run([&] { h.cli.Idle(); }), 500);
  EXPECT_EQ(h.cli.State(), TImapState::imapReady);
  peerDone();
}

// UIDs are worth nothing once UIDVALIDITY changes: on the next SELECT, and
// while the mailbox is selected.
TEST_F(PeerTest, UidValidityChangingIsTold) {
  selected(peer)
      .expectLine("P0003 SELECT \"INBOX\"")
      .send("* OK [UIDVALIDITY 100] v\r\nP0003 OK selected\r\n")
      .expectLine("P0004 SELECT \"INBOX\"")
      .send("* OK [UIDVALIDITY 200] v\r\nP0004 OK selected\r\n")
      .expectLine("P0005 UID FETCH 7")
      .send("* OK [UIDVALIDITY 300] rebuilt\r\n* 1 FETCH (UID 7 BODY[] {3}\r\nabc)\r\nP0005 OK fetched\r\n");
  start();
  ASSERT_NO_FATAL_FAILURE(openSelected(h));
  EXPECT_EQ(h.cli.UidValidity(), 100u);
  EXPECT_FALSE(h.cli.UidValidityChanged());
  ASSERT_EQ(h.run([&] { h.cli.Select("INBOX"); }), 0);
  EXPECT_FALSE(h.cli.UidValidityChanged()) << "the same as before";
  ASSERT_EQ(h.run([&] { h.cli.Select("INBOX"); }), 0);
  EXPECT_TRUE(h.cli.UidValidityChanged());
  EXPECT_EQ(h.cli.UidValidity(), 200u);
  EXPECT_EQ(h.run([&] { h.cli.UidFetch({7}); }), 500) << "a fetch by a UID that names another mail now";
  EXPECT_NE(h.cli.ErrorMessage().find("UIDVALIDITY changed"), std::string::npos) << h.cli.ErrorMessage();
  EXPECT_EQ(h.cli.UidValidity(), 300u);
  EXPECT_TRUE(h.cli.UidValidityChanged());
  peerDone();
}

// Responses the client did not ask for, or cannot read, leave the request
// to its own answer.
TEST_F(PeerTest, StrayAndUnreadableResponses) {
  selected(peer)
      .expectLine("P0003 NOOP")
      .send("P0999 OK not yours\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* GARBAGE (((\r\n+ why\r\nP0003 OK\r\n")
      .expectLine("P0004 NOOP")
      .send("P0004 WHAT\r\n");
  start();
  ASSERT_NO_FATAL_FAILURE(openSelected(h));
  EXPECT_EQ(h.run([&] { h.cli.Noop(); }), 0) << h.cli.ErrorMessage();
  EXPECT_EQ(h.run([&] { h.cli.Noop(); }), 500);
  EXPECT_NE(h.cli.ErrorMessage().find("cannot read"), std::string::npos) << h.cli.ErrorMessage();
  EXPECT_TRUE(h.cli.Connected());
  peerDone();
}

// What a hostile server sends ends the request with a clear reason and
// the connection; nothing hangs, nothing grows without bound.
TEST_F(PeerTest, HostileAnswersEndTheRequestAndTheConnection) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;  // after P0003 UID FETCH 7
    std::uint16_t error;
    const char* message;
  };
  const Case cases[] = {
      {"a literal claiming gigabytes",
       [](ScriptedPeer& p) { p.send("* 1 FETCH (UID 7 BODY[] {4294967296}\r\n").flood("x", std::size_t(64) << 20); },
       500, "literal of 4294967296 bytes"},
      {"a literal over the bound",
       [](ScriptedPeer& p) { p.send("* 1 FETCH (UID 7 BODY[] {2000000}\r\n").flood("x", 2000000); }, 500,
       "literal of 2000000 bytes"},
      {"endless untagged responses", [](ScriptedPeer& p) { p.flood("* 1 RECENT\r\n", std::size_t(12) << 20); }, 500,
       "more than 1000 responses"},
      {"a flood of bytes in many small responses",
       [](ScriptedPeer& p) {
         p.flood("* 1 FETCH (UID 9 BODY[] {100000}\r\n" + std::string(100000, 'b') + ")\r\n", std::size_t(64) << 20);
       },
       500, "more than 4194304 bytes"},
      {"a line without end", [](ScriptedPeer& p) { p.send("* OK ").flood("y", std::size_t(64) << 20); }, 500,
       "line of more than 1048576 bytes"},
      {"lists opened without end", [](ScriptedPeer& p) { p.send("* 1 FETCH ").flood("(", std::size_t(8) << 20); }, 500,
       "line of more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p(10s);
    selected(p).expectLine("P0003 UID FETCH 7");
    c.script(p);
    p.start();
    ImapHarness x;
    aim(x, p);
    x.cli.MaxLiteral = 1 << 20;
    x.cli.MaxRequestBytes = 4 << 20;
    x.cli.MaxResponses = 1000;
    ASSERT_NO_FATAL_FAILURE(openSelected(x));
    EXPECT_EQ(x.run([&] { x.cli.UidFetch({7}); }, 20s), c.error);
    EXPECT_NE(x.cli.ErrorMessage().find(c.message), std::string::npos) << x.cli.ErrorMessage();
    EXPECT_FALSE(x.cli.Connected());
    EXPECT_TRUE(x.cli.Messages().empty());
    p.stop();
    x.loop.runUntil([] { return false; }, 10ms);
    EXPECT_EQ(x.loop.liveHandles(), 0u);
  }
}

// A response that never ends, or an answer that never comes, runs out of
// time however many untagged responses came before.
TEST_F(PeerTest, AnAnswerThatNeverEndsRunsOutOfTime) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
  };
  const Case cases[] = {
      {"a literal that stops half-way", [](ScriptedPeer& p) { p.send("* 1 FETCH (UID 7 BODY[] {100}\r\nabc").hang(); }},
      {"untagged, then silence", [](ScriptedPeer& p) { p.send("* 1 FETCH (UID 7 FLAGS ())\r\n").hang(); }},
      {"a line that stops half-way", [](ScriptedPeer& p) { p.send("* 1 FETCH (UID 7 FL").hang(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p(5s);
    selected(p).expectLine("P0003 UID FETCH 7");
    c.script(p);
    p.start();
    ImapHarness x;
    aim(x, p);
    ASSERT_NO_FATAL_FAILURE(openSelected(x));
    const std::size_t before = x.done.size();
    x.cli.UidFetch({7});
    ASSERT_TRUE(x.loop.runUntil([&] { return p.lines().size() == 3; }, 5s));
    x.loop.runUntil([] { return false; }, 50ms);
    x.loop.advance(59999ms);
    x.loop.runUntil([] { return false; }, 20ms);
    EXPECT_EQ(x.done.size(), before) << "ended before its time";
    x.loop.advance(1ms);
    EXPECT_EQ(x.await(before, 5s), 10060);
    EXPECT_NE(x.cli.ErrorMessage().find("No answer from the server for 60 seconds"), std::string::npos)
        << x.cli.ErrorMessage();
    EXPECT_FALSE(x.cli.Connected());
    p.stop();
  }
}

// Logging out ends with the close, whichever way the server goes.
TEST_F(PeerTest, LogoutEndsWithTheClose) {
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"answered", [](ScriptedPeer& p) { p.send("* BYE bye\r\nP0002 OK done\r\n").waitForClose(); }, 0},
      {"BYE and the close", [](ScriptedPeer& p) { p.send("* BYE bye\r\n").close(); }, 0},
      {"just the close", [](ScriptedPeer& p) { p.close(); }, 10004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p(5s);
    loggedIn(p).expectLine("P0002 LOGOUT");
    c.script(p);
    p.start();
    ImapHarness x;
    aim(x, p);
    ASSERT_EQ(x.run([&] { x.cli.Open(); }), 0);
    EXPECT_EQ(x.run([&] { x.cli.Logout(); }), c.error);
    EXPECT_EQ(x.lastRq(), Rq::imapLogout);
    EXPECT_FALSE(x.cli.Connected());
    EXPECT_TRUE(p.waitDone(5s));
  }
  // A server that never answers keeps the logout no longer than its own limit.
  ScriptedPeer silent(5s);
  loggedIn(silent).expectLine("P0002 LOGOUT").hang();
  silent.start();
  ImapHarness x;
  aim(x, silent);
  ASSERT_EQ(x.run([&] { x.cli.Open(); }), 0);
  const std::size_t before = x.done.size();
  x.cli.Logout();
  ASSERT_TRUE(x.loop.runUntil([&] { return silent.lines().size() == 2; }, 5s));
  x.loop.advance(TImapCli::kLogoutTimeout - 1ms);
  x.loop.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(x.done.size(), before);
  x.loop.advance(1ms);
  EXPECT_EQ(x.await(before, 5s), 10060);
  EXPECT_FALSE(x.cli.Connected());
  silent.stop();
  // Not connected: at once.
  EXPECT_EQ(h.run([&] { h.cli.Logout(); }), 0);
  EXPECT_FALSE(h.reportedInsideCall) << "posted, never raised inside the call";
}

}  // namespace
}  // namespace pp::net
