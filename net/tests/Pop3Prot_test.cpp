// The POP3 client's own pieces, and the faults a real server will not
// produce, played by a scripted peer on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pop3_test_harness.h"
#include "pp/net/md5.h"
#include "pp/net/Pop3Prot.h"
#include "pp/net/testsupport/scripted_peer.h"

namespace pp::net {
namespace {

using pop3test::Pop3Done;
using pop3test::Pop3Harness;
using testsupport::ScriptedPeer;
using namespace std::chrono_literals;
using Rq = TPop3Request;

// Feeds the chunks one after the other as separate reads and collects the
// pieces, cut pieces marked with a trailing "|" and continuations with a
// leading "|".
std::vector<std::string> assemble(const std::vector<std::string>& chunks) {
  Pop3LineAssembler a;
  std::vector<std::string> out;
  auto drain = [&] {
    while (auto p = a.next()) out.push_back((p->startsLine ? "" : "|") + p->text + (p->endsLine ? "" : "|"));
  };
  for (const auto& c : chunks) {
    std::string_view rest = c;
    while (!rest.empty()) {
      drain();
      rest.remove_prefix(a.feed(rest));
    }
    drain();
  }
  return out;
}

TEST(Pop3LineAssembler, SplitsOnlyAtCrLfAcrossReads) {
  EXPECT_EQ(assemble({"+OK a\r\nb\r", "\nc\nd\re\r\n", "\r\n"}),
            (std::vector<std::string>{"+OK a", "b", "c\nd\re", ""}));
  EXPECT_EQ(assemble({"no end yet"}), std::vector<std::string>{});
}

TEST(Pop3LineAssembler, LongLinesComeInPiecesWithoutHarmToTheNextLine) {
  const std::string x(5000, 'x'), y(4093, 'y'), z(8200, 'z');
  // 5000 bytes: 4093 + 907, then the next line intact.
  EXPECT_EQ(assemble({x + "\r\nnext\r\n"}),
            (std::vector<std::string>{std::string(4093, 'x') + "|", "|" + std::string(907, 'x'), "next"}));
  // Exactly 4093 bytes is one line, with no empty line made from its CR LF.
  EXPECT_EQ(assemble({y + "\r\n.\r\n"}), (std::vector<std::string>{y + "|", "."}));
  EXPECT_EQ(assemble({y, "\r", "\n.\r\n"}), (std::vector<std::string>{y + "|", "."}));
  // A CR LF that straddles the cut still ends the line, so the "." after it
  // is a line of its own.
  EXPECT_EQ(assemble({std::string(4092, 'c') + "\r\n.\r\n"}),
            (std::vector<std::string>{std::string(4092, 'c') + "|", "."}));
  EXPECT_EQ(assemble({z + "\r\n"}), (std::vector<std::string>{std::string(4093, 'z') + "|",
                                                              "|" + std::string(4093, 'z') + "|",
                                                              "|" + std::string(14, 'z')}));
}

TEST(Pop3Parsers, TwoNumbersNumberAndIdFirstNumber) {
  struct Two {
    const char* line;
    std::int32_t a, b;
  };
  for (const Two& c : {Two{"+OK 2 320", 2, 320}, Two{"+OK 2", 0, 0}, Two{"+OK", 0, 0}, Two{"1 4711", 1, 4711},
                       Two{"+OK 3\t 12 octets", 3, 12}, Two{"+OK 2 x", 2, 0},
                       Two{"+OK 99999999999 1", std::numeric_limits<std::int32_t>::max(), 1}}) {
    const auto r = Pop3ParseTwoNumbers(c.line);
    EXPECT_EQ(r.first, c.a) << c.line;
    EXPECT_EQ(r.second, c.b) << c.line;
  }
  struct Id {
    const char* line;
    std::int32_t n;
    const char* id;
  };
  for (const Id& c : {Id{"+OK 1 whqtswO00WBw418f9t5JxYwZ", 1, "whqtswO00WBw418f9t5JxYwZ"},
                      Id{"2   a!~b c", 2, "a!~b"}, Id{"3 ab\tcd", 3, "ab"}, Id{"+OK", 0, ""}, Id{"4", 4, ""}}) {
    const auto r = Pop3ParseNumberAndId(c.line);
    EXPECT_EQ(r.number, c.n) << c.line;
    EXPECT_EQ(r.id, c.id) << c.line;
  }
  EXPECT_EQ(Pop3ParseFirstNumber("+OK 5"), 5);
  EXPECT_EQ(Pop3ParseFirstNumber("+OK"), 0);
}

TEST(Pop3Apop, TimestampAndDigest) {
  EXPECT_EQ(Pop3GreetingTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
            "<1896.697170952@dbc.mtview.ca.us>");
  EXPECT_EQ(Pop3GreetingTimestamp("+OK a > b <x> <y>"), "<x>");
  EXPECT_EQ(Pop3GreetingTimestamp("+OK ready <unclosed"), "");
  EXPECT_EQ(Pop3GreetingTimestamp("+OK ready"), "");
  // The published example exchange.
  EXPECT_EQ(Pop3ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
  // A long timestamp and secret: the server digests every byte, so must we.
  const std::string stamp = "<" + std::string(300, '7') + "@host>";
  EXPECT_EQ(Pop3ApopDigest(stamp, "secret"), toHex(md5(stamp + "secret")));
  EXPECT_NE(Pop3ApopDigest(stamp, "secret"), toHex(md5((stamp + "secret").substr(0, 255))));
}

// --- Against a scripted peer ---------------------------------------------

class Pop3Peer : public ::testing::Test {
 protected:
  // Starts the peer and points the client at it.
  void connectTo(ScriptedPeer& peer) {
    peer.start();
    h.cli.Port = std::to_string(peer.port());
  }
  // The same, signing in as `user`.
  void connectTo(ScriptedPeer& peer, const std::string& user, const std::string& password = "") {
    connectTo(peer);
    h.cli.UserName = user;
    h.cli.PassWord = password;
  }
  void TearDown() override {
    h.loop.runUntil([] { return false; }, 10ms);
    EXPECT_FALSE(h.reportedInsideCall) << "a completion was raised inside the call";
    EXPECT_EQ(h.loop.liveHandles(), 0u) << "socket or timer left in the loop";
  }
  Pop3Harness h;
};

// What the peer says for a USER/PASS sign-in up to the point of the test.
ScriptedPeer& userPassSession(ScriptedPeer& p, const std::string& user, const std::string& password) {
  p.send("+OK hi\r\n").expectLine("USER " + user).send("+OK\r\n");
  return p.expectLine("PASS " + password).send("+OK\r\n");
}

TEST_F(Pop3Peer, NegativeGreetingEndsTheConnect) {
  ScriptedPeer peer;
  peer.send("-ERR too busy\r\n").waitForClose();
  connectTo(peer);
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 10004);
  EXPECT_EQ(h.lastRq(), Rq::pop3Connect);
  EXPECT_EQ(h.cli.ErrorMessage(), "-ERR too busy");
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Disconnected);
  EXPECT_EQ(h.sessions, std::vector<std::string>{"closed 0"});
  EXPECT_TRUE(peer.waitDone(2s));
  // Ready again: refusals are those of a client that is not connected.
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.User(); }), "POP3 component not connected");
}

TEST_F(Pop3Peer, LongLinesDotsAndMaskedSecrets) {
  const std::string x(5000, 'x'), y(4093, 'y'), z(4093, 'z');
  ScriptedPeer peer;
  peer.send("+OK hello <42.17@peer>\r\n")
      .expectLine("APOP carol ")
      .send("+OK in\r\n")
      .expectLine("RETR 1")
      .sendPieces({"+OK 9000 octets\r\n" + x + "\r\n..x\r\n..\r\n", y + "\r\n" + z + ".\r\n", "next\r\n.", "\r\n"})
      .expectLine("QUIT")
      .send("+OK bye\r\n")
      .close();
  connectTo(peer, " carol ", "s3cret");
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  EXPECT_EQ(h.cli.ApopTimestamp(), "<42.17@peer>");
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3WaitingUser);
  ASSERT_EQ(h.run([&] { h.cli.APop(); }), 0);
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Transaction);
  h.cli.MsgNum = 1;
  ASSERT_EQ(h.run([&] { h.cli.Retr(); }), 0);
  EXPECT_EQ(h.data, (std::vector<std::string>{"begin", std::string(4093, 'x'), std::string(907, 'x'), ".x", ".", y,
                                              z, ".", "next", "end"}));
  EXPECT_EQ(h.cli.LastResponse(), "");
  // OnResponse saw the lines as they came, still stuffed.
  EXPECT_NE(std::find(h.responses.begin(), h.responses.end(), "..x"), h.responses.end());
  EXPECT_NE(std::find(h.responses.begin(), h.responses.end(), "."), h.responses.end());
  EXPECT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  EXPECT_EQ(h.lastRq(), Rq::pop3Quit);
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Disconnected);
  ASSERT_TRUE(peer.waitDone(2s));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  // The digest went to the server, but the log shows neither it nor the password.
  const std::string digest = Pop3ApopDigest("<42.17@peer>", "s3cret");
  EXPECT_EQ(peer.lines().at(0), "APOP carol " + digest);
  EXPECT_TRUE(h.shownContains("> APOP carol ********"));
  for (const auto& s : h.shown) EXPECT_EQ(s.find(digest), std::string::npos) << s;
  EXPECT_TRUE(h.shownContains("< +OK hello <42.17@peer>"));
  EXPECT_TRUE(h.shownContains("> RETR 1"));
}

TEST_F(Pop3Peer, BlanksAroundThePasswordStayInTheApopDigestOnly) {
  const std::string secret = "  pa ss  ";
  const std::string stamp = "<7.9@peer>";
  struct Case {
    bool apop;
    std::string line;  // what the server must get
  };
  for (const Case& c : {Case{true, "APOP carol " + toHex(md5(stamp + secret))}, Case{false, "PASS pa ss"}}) {
    SCOPED_TRACE(c.apop ? "APOP" : "PASS");
    ScriptedPeer peer;
    peer.send("+OK hello " + stamp + "\r\n");
    if (!c.apop) peer.expectLine("USER carol").send("+OK\r\n");
    peer.expectLine(c.apop ? "APOP" : "PASS").send("+OK in\r\n").waitForClose();
    connectTo(peer, "carol", secret);
    ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
    if (!c.apop) {
      ASSERT_EQ(h.run([&] { h.cli.User(); }), 0);
    }
    ASSERT_EQ(h.run([&] { c.apop ? h.cli.APop() : h.cli.Pass(); }), 0);
    EXPECT_EQ(peer.lines().back(), c.line);
    h.cli.Abort();
    EXPECT_TRUE(peer.waitDone(2s));
  }
}

TEST_F(Pop3Peer, OpenRunsConnectUserPassAndMasksThePassword) {
  ScriptedPeer peer;
  userPassSession(peer, "carol", "pw")
      .expectLine("STAT")
      .send("+OK 2 320\r\n")
      .expectLine("LIST")
      .send("+OK\r\n1 120\r\n2 200\r\n.\r\n")
      .expectLine("UIDL 2")
      .send("+OK 2 id-two\r\n")
      .expectLine("LAST")
      .send("+OK 5\r\n")
      .close();
  connectTo(peer, "carol", " pw\t");
  ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0);
  EXPECT_EQ(h.done, (std::vector<Pop3Done>{{Rq::pop3Open, 0}}));
  EXPECT_EQ(h.sessions, std::vector<std::string>{"connected 0"});
  EXPECT_TRUE(h.shownContains("> PASS ********"));
  for (const auto& s : h.shown) EXPECT_EQ(s.find("pw"), std::string::npos) << s;
  // No timestamp in this greeting.
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.APop(); }), "-ERR APOP command invalid now");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.User(); }), "-ERR USER command invalid now");
  EXPECT_EQ(h.cli.ErrorMessage(), "-ERR USER command invalid now");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Open(); }), "pop3 component already connected");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Connect(); }), "POP3 component already connected");

  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 2);
  EXPECT_EQ(h.cli.MsgSize(), 320);
  h.cli.MsgNum = 0;
  ASSERT_EQ(h.run([&] { h.cli.List(); }), 0);
  EXPECT_EQ(h.data, (std::vector<std::string>{"list 1 120", "list 2 200"}));
  h.cli.MsgNum = 2;
  ASSERT_EQ(h.run([&] { h.cli.Uidl(); }), 0);
  EXPECT_EQ(h.cli.MsgUidl(), "id-two");
  // Started while another request runs.
  bool refusedWhileBusy = false;
  h.cli.MsgNum = 0;
  ASSERT_EQ(h.run([&] {
    h.cli.Last();
    refusedWhileBusy = Pop3Harness::refusal([&] { h.cli.Noop(); }) == "POP3 component not ready";
  }),
            0);
  EXPECT_TRUE(refusedWhileBusy);
  EXPECT_EQ(h.cli.MsgNum, 5);
  // The server closes: QUIT now reports at once, without sending.
  ASSERT_TRUE(peer.waitDone(2s));
  h.loop.runUntil([&] { return !h.cli.Connected(); }, 2s);
  EXPECT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  EXPECT_EQ(h.lastRq(), Rq::pop3Quit);
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  EXPECT_EQ(peer.lines(), (std::vector<std::string>{"USER carol", "PASS pw", "STAT", "LIST", "UIDL 2", "LAST"}));
}

TEST_F(Pop3Peer, EventThatRaisesBeforeTheCommandLeavesTheRequestRunning) {
  // A pending event run before the command goes out raises (an error box
  // of the window, say): the command still goes out and reports.
  ScriptedPeer peer;
  peer.send("+OK hi\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS").send("-ERR no\r\n").waitForClose();
  connectTo(peer, "u");
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  ASSERT_EQ(h.run([&] { h.cli.User(); }), 0);
  h.loop.post([] { throw std::runtime_error("from another handler"); });
  EXPECT_THROW(h.cli.Pass(), std::runtime_error);
  ASSERT_TRUE(h.loop.runUntil([&] { return h.done.size() == 3; }, 5s));
  EXPECT_EQ(h.done.back(), (Pop3Done{Rq::pop3Pass, 500}));
  EXPECT_EQ(h.cli.State(), 0);
  EXPECT_EQ(peer.lines(), (std::vector<std::string>{"USER u", "PASS "}));
  h.cli.Abort();
}

TEST_F(Pop3Peer, AbortFromTheDisplayOfAStatusLine) {
  // Aborted while the status line is shown: the reply changes nothing more.
  ScriptedPeer peer;
  peer.send("+OK hi\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS").send("+OK in\r\n").waitForClose();
  connectTo(peer, "u");
  h.cli.OnDisplay = [&](TCustomPop3Cli& c, const std::string& m) {
    if (m == "< +OK in") c.Abort();
  };
  EXPECT_EQ(h.run([&] { h.cli.Open(); }), 426);
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Disconnected);
  EXPECT_EQ(h.cli.State(), 0);
  // Or while the greeting is shown.
  ScriptedPeer greeter;
  greeter.send("+OK hi\r\n").waitForClose();
  connectTo(greeter);
  h.cli.OnDisplay = [&](TCustomPop3Cli& c, const std::string& m) {
    if (m == "< +OK hi") c.Abort();
  };
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 10004);
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Disconnected);
  EXPECT_EQ(h.cli.State(), 0);
}

TEST(Pop3Client, QueuedCompletionIsDroppedWithTheClient) {
  ManualClock clock;
  PollLoop loop(clock);
  bool reported = false;
  {
    TPop3Cli cli(loop);
    cli.OnRequestDone = [&](TCustomPop3Cli&, TPop3Request, std::uint16_t) { reported = true; };
    cli.Quit();  // not connected: completes at once, through the loop
  }
  loop.runOnce(Millis(0));
  EXPECT_FALSE(reported);
  EXPECT_EQ(loop.liveHandles(), 0u);
}

TEST_F(Pop3Peer, RefusedBeforeSending) {
  // Not connected: protocol state first, then ready, then connected.
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Stat(); }), "-ERR STAT command invalid now");
  EXPECT_EQ(h.cli.ErrorMessage(), "-ERR STAT command invalid now");
  EXPECT_TRUE(h.shownContains("-ERR STAT command invalid now"));
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Top(); }), "-ERR TOP command invalid now");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.APop(); }), "-ERR APOP command invalid now");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.User(); }), "POP3 component not connected");
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Pass(); }), "POP3 component not connected");
  EXPECT_TRUE(h.done.empty());

  ScriptedPeer peer;
  peer.send("+OK hi <a@b>\r\n").expectLine("USER x").send("+OK\r\n").expectLine("PASS y").send("+OK\r\n").hang();
  connectTo(peer);
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  h.cli.UserName = "alice\r\nDELE 1";
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.User(); }), "Invalid character in POP3 command");
  h.cli.UserName = "x";
  ASSERT_EQ(h.run([&] { h.cli.User(); }), 0);
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.APop(); }), "-ERR APOP command invalid now");
  h.cli.PassWord = "y";
  ASSERT_EQ(h.run([&] { h.cli.Pass(); }), 0);
  const std::string before = h.cli.ErrorMessage();
  h.cli.MsgLines = -1;
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Top(); }), "Invalid MsgLines for TOP command");
  EXPECT_EQ(h.cli.ErrorMessage(), before);
  EXPECT_EQ(h.done.size(), 3u);
  h.cli.Abort();
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.State(), 0);
}

TEST_F(Pop3Peer, ConnectionDroppedInTheMiddleOfRetr) {
  ScriptedPeer peer;
  userPassSession(peer, "u", "p")
      .expectLine("RETR 3")
      .send("+OK\r\nSubject: x\r\n\r\nhalf a li")
      .close();
  connectTo(peer, "u", "p");
  ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0);
  h.cli.MsgNum = 3;
  EXPECT_EQ(h.run([&] { h.cli.Retr(); }), 10004);
  EXPECT_EQ(h.lastRq(), Rq::pop3Retr);
  EXPECT_EQ(h.data, (std::vector<std::string>{"begin", "Subject: x", ""}));
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.ProtocolState(), TPop3ProtocolState::pop3Disconnected);
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Retr(); }), "-ERR RETR command invalid now");
}

TEST(Pop3Quit, TheLastQuitReachesAServerThatReadsItLate) {
  // A receipt sends DELE and QUIT and its window goes at once: the server
  // commits the deletions on QUIT, so the QUIT must get there whole, and no
  // reset before the server has answered it.
  ScriptedPeer peer(5s);
  userPassSession(peer, "u", "p").expectLine("DELE 1").send("+OK\r\n").pause(300ms).expectLine("QUIT");
  peer.send("+OK bye\r\n");
  peer.start();
  {
    Pop3Harness h;
    h.cli.Port = std::to_string(peer.port());
    h.cli.UserName = "u";
    h.cli.PassWord = "p";
    ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0);
    h.cli.MsgNum = 1;
    ASSERT_EQ(h.run([&] { h.cli.Dele(); }), 0);
    h.cli.Quit();
  }
  ASSERT_TRUE(peer.waitDone(5s));
  const auto lines = peer.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "QUIT");
  EXPECT_TRUE(peer.failures().empty()) << ::testing::PrintToString(peer.failures());
}

TEST_F(Pop3Peer, QuitEndsEvenWithoutItsStatusLine) {
  // Closed without a status line.
  {
    ScriptedPeer peer;
    peer.send("+OK hi\r\n").expectLine("QUIT").close();
    connectTo(peer);
    ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
    EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.APop(); }), "-ERR Server do not support APOP (no timestamp)");
    EXPECT_EQ(h.run([&] { h.cli.Quit(); }), 10004);
    EXPECT_EQ(h.lastRq(), Rq::pop3Quit);
    EXPECT_EQ(h.cli.State(), 0);
  }
  // Refused, then closed: a failure, not a success.
  {
    ScriptedPeer peer;
    peer.send("+OK hi\r\n").expectLine("QUIT").send("-ERR cannot update\r\n").close();
    connectTo(peer);
    ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
    EXPECT_EQ(h.run([&] { h.cli.Quit(); }), 500);
    EXPECT_EQ(h.cli.ErrorMessage(), "-ERR cannot update");
  }
  // Neither answered nor closed: the client gives up after its guard time.
  {
    ScriptedPeer peer;
    peer.send("+OK hi\r\n").expectLine("QUIT").hang();
    connectTo(peer);
    ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
    const std::size_t before = h.done.size();
    h.cli.Quit();
    h.loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(h.done.size(), before);
    h.loop.advance(TCustomPop3Cli::kQuitTimeout);
    h.loop.runUntil([&] { return h.done.size() > before; }, 2s);
    ASSERT_EQ(h.done.size(), before + 1);
    EXPECT_EQ(h.done.back(), (Pop3Done{Rq::pop3Quit, 10060}));
    EXPECT_FALSE(h.cli.Connected());
  }
  // The same when an event run before the QUIT went out raised.
  {
    ScriptedPeer peer;
    peer.send("+OK hi\r\n").expectLine("QUIT").waitForClose();
    connectTo(peer);
    ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
    const std::size_t before = h.done.size();
    h.loop.post([] { throw std::runtime_error("from another handler"); });
    EXPECT_THROW(h.cli.Quit(), std::runtime_error);
    // The peer has the QUIT before the guard's abort could reset it away.
    ASSERT_TRUE(h.loop.runUntil([&] { return peer.lines().size() == 1; }, 2s));
    h.loop.advance(TCustomPop3Cli::kQuitTimeout);
    h.loop.runUntil([&] { return h.done.size() > before; }, 2s);
    ASSERT_EQ(h.done.size(), before + 1);
    EXPECT_EQ(h.done.back(), (Pop3Done{Rq::pop3Quit, 10060}));
    // The peer's thread records the line on its own time: wait for it.
    EXPECT_TRUE(peer.waitDone(2s));
    EXPECT_EQ(peer.lines(), std::vector<std::string>{"QUIT"});
  }
}

TEST_F(Pop3Peer, AbortEndsAnOpenWith426) {
  ScriptedPeer peer;
  peer.send("+OK hi\r\n").expectLine("USER").hang();
  connectTo(peer, "u");
  ASSERT_EQ(h.run([&] {
    h.cli.Open();
    h.loop.runUntil([&] { return !peer.lines().empty(); }, 5s);
    h.cli.Abort();
  }),
            426);
  EXPECT_EQ(h.lastRq(), Rq::pop3Open);
  EXPECT_EQ(h.cli.ErrorMessage(), "426 Operation aborted.");
  EXPECT_EQ(h.cli.State(), 0);
  EXPECT_FALSE(h.cli.Connected());
}

TEST_F(Pop3Peer, ConnectFailuresReportTheSocketError) {
  // A port nobody listens on: bound for a moment, then given up.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  h.cli.Port = std::to_string(ntohs(a.sin_port));
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 10061);
  EXPECT_EQ(h.cli.ErrorMessage(), "-ERR Connection refused (Winsock error #10061)");
  EXPECT_FALSE(h.cli.Connected());
  // No host at all: reported, and the client is ready again.
  h.cli.Host = "";
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 500);
  EXPECT_EQ(h.cli.ErrorMessage().rfind("-ERR ESocketException: ", 0), 0u) << h.cli.ErrorMessage();
  EXPECT_EQ(h.cli.State(), 0);
  // A local address of no interface here: the socket made for it is gone
  // again, so a usable address connects next.
  h.cli.Host = "127.0.0.1";
  h.cli.LocalAddr = "192.0.2.1";
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 500);
  EXPECT_NE(h.cli.ErrorMessage().find("bind failed"), std::string::npos) << h.cli.ErrorMessage();
  h.cli.LocalAddr = "0.0.0.0";
  EXPECT_EQ(h.run([&] { h.cli.Connect(); }), 10061);
  // QUIT while not connected reports at once (but not inside the call).
  EXPECT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  EXPECT_EQ(h.lastRq(), Rq::pop3Quit);
}

}  // namespace
}  // namespace pp::net
