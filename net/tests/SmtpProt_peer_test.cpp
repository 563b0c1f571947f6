// The SMTP client against a scripted loopback peer, for what a real server
// will not do: odd greetings, refusals, replies cut or bunched across reads,
// overlong lines, a server that hangs or drops the line. Also the exact bytes
// of the composed mail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/WSocket.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"

namespace pp::net {
namespace {

using pp::test::TempDir;
using pp::test::ZoneScope;

using namespace std::chrono_literals;
using testsupport::ScriptedPeer;
using Rq = TSmtpRequest;

struct Done {
  Rq rq;
  std::uint16_t error;
  bool operator==(const Done&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Done& d) {
  return os << "{" << static_cast<int>(d.rq) << ", " << d.error << "}";
}

class SmtpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cli = std::make_unique<TSmtpCli>(loop);
    cli->Host = "127.0.0.1";
    cli->SignOn = "client.test";
    cli->OnRequestDone = [this](TCustomSmtpClient&, Rq rq, std::uint16_t e) {
      done.push_back({rq, e});
      if (onDone) onDone(rq, e);
    };
    cli->OnDisplay = [this](TCustomSmtpClient&, const std::string& m) { log.push_back(m); };
    cli->OnSessionClosed = [this](TCustomSmtpClient&, std::uint16_t) { ++closed; };
  }

  void TearDown() override {
    cli.reset();
    loop.runOnce(0ms);
    EXPECT_EQ(loop.liveHandles(), 0u);
  }

  void use(ScriptedPeer& peer) {
    cli->Port = std::to_string(peer.port());
    peer.start();
  }

  bool waitDone(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    return loop.runUntil([&] { return done.size() >= n; }, timeout);
  }
  // Starts a request and runs the loop until it has reported; that report
  // must be `want`. False when none came in time.
  bool requestEnds(const std::function<void()>& start, const Done& want) {
    const std::size_t before = done.size();
    start();
    if (!waitDone(before + 1)) return false;
    EXPECT_EQ(done[before], want);
    return true;
  }
  // Opens (connect, greeting, HELO) or only connects.
  bool openOrConnect(bool open, const Done& want) {
    return requestEnds(
        [&] {
          if (open)
            cli->Open();
          else
            cli->Connect();
        },
        want);
  }
  // The mail once the open has ended, QUIT once the mail has.
  void mailThenQuitAfterOpen() {
    onDone = [this](Rq rq, std::uint16_t) {
      if (rq == Rq::smtpOpen) cli->Mail();
      if (rq == Rq::smtpMail) cli->Quit();
    };
  }
  // The connection is gone and nothing of it is left in the loop.
  void expectClean() {
    EXPECT_TRUE(loop.runUntil([&] { return !cli->Connected() && cli->Socket().State() == wsClosed; }, 5s));
    loop.runOnce(0ms);
    EXPECT_EQ(loop.liveHandles(), 0u);
  }
  bool logHas(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  PollLoop loop;
  std::unique_ptr<TSmtpCli> cli;
  std::vector<Done> done;
  std::vector<std::string> log;
  std::function<void(Rq, std::uint16_t)> onDone;
  int closed = 0;
};

// What the peer says for a HELO session up to the point of the test.
ScriptedPeer& heloSession(ScriptedPeer& p) {
  return p.send("220 peer ESMTP\r\n").expectLine("HELO client.test").send("250 peer\r\n");
}

TEST_F(SmtpPeerTest, GreetingOtherThan220) {
  // A single connect reports the closed connection, the open sequence the
  // greeting's code.
  const std::pair<bool, Done> cases[] = {{false, {Rq::smtpConnect, 10004}}, {true, {Rq::smtpOpen, 421}}};
  for (const auto& [open, want] : cases) {
    done.clear();
    ScriptedPeer peer(3s);
    peer.send("421 too busy\r\n").waitForClose();
    use(peer);
    ASSERT_TRUE(openOrConnect(open, want));
    EXPECT_EQ(cli->ErrorMessage(), "421 too busy");
    EXPECT_TRUE(peer.waitDone(3s));
    EXPECT_TRUE(peer.lines().empty());
    expectClean();
  }
}

TEST_F(SmtpPeerTest, GreetsWithTheMachineNotTheLogin) {
  // A login name, usually an address, is no host name: a server that checks
  // the greeting refuses it. Without SignOn the client names the machine,
  // or the address of its end of the connection.
  cli->SignOn.clear();
  cli->Username = "alice@chess.test";
  for (const auto auth : {TSmtpAuthType::smtpAuthNone, TSmtpAuthType::smtpAuthPlain}) {
    cli->AuthType = auth;
    ScriptedPeer peer(3s);
    peer.send("220 peer ESMTP\r\n").expectLine().send("250 peer\r\n");
    if (auth != TSmtpAuthType::smtpAuthNone) peer.expectLine("AUTH PLAIN").send("235 ok\r\n");
    peer.expectLine("QUIT").send("221 bye\r\n").close();
    use(peer);
    done.clear();
    onDone = [this](Rq rq, std::uint16_t) {
      if (rq == Rq::smtpOpen) cli->Quit();
    };
    cli->Open();
    ASSERT_TRUE(waitDone(2));
    ASSERT_TRUE(peer.waitDone(3s));
    expectClean();
    const auto lines = peer.lines();
    ASSERT_FALSE(lines.empty());
    const std::string verb = auth == TSmtpAuthType::smtpAuthNone ? "HELO " : "EHLO ";
    ASSERT_TRUE(lines[0].starts_with(verb)) << lines[0];
    const std::string name = lines[0].substr(5);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(name, SmtpGreetingName(host, "127.0.0.1"));
    // What a checking server takes: an address literal or a dotted name of
    // letters, digits, hyphens.
    const bool literal = name == "[127.0.0.1]";
    const bool dotted = name.find('.') != std::string::npos &&
                        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                            std::string::npos;
    EXPECT_TRUE(literal || dotted) << name;
    EXPECT_EQ(name.find('@'), std::string::npos);
  }
}

TEST_F(SmtpPeerTest, QuitReachesAServerThatReadsItLate) {
  // "Beenden" sends QUIT and releases the window at once. A server that reads
  // the QUIT only a moment later still gets it, and no reset before it.
  ScriptedPeer peer(5s);
  heloSession(peer).pause(300ms).expectLine("QUIT").send("221 bye\r\n");
  use(peer);
  ASSERT_TRUE(openOrConnect(true, {Rq::smtpOpen, 0}));
  cli->Quit();
  cli.reset();
  ASSERT_TRUE(peer.waitDone(5s));
  const auto lines = peer.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "QUIT");
  EXPECT_TRUE(peer.failures().empty()) << ::testing::PrintToString(peer.failures());
}

TEST_F(SmtpPeerTest, ConnectionRefused) {
  std::uint16_t port = 0;
  {
    ScriptedPeer gone;
    port = gone.port();
  }  // nothing listens there any more
  cli->Port = std::to_string(port);
  const std::pair<bool, Done> cases[] = {{false, {Rq::smtpConnect, 10061}}, {true, {Rq::smtpOpen, 500}}};
  for (const auto& [open, want] : cases) {
    done.clear();
    ASSERT_TRUE(openOrConnect(open, want));
    EXPECT_EQ(cli->LastResponse(), "500 Connection refused (Winsock error #10061)");
    expectClean();
    EXPECT_EQ(cli->State(), TSmtpState::smtpReady);
    cli->Port = std::to_string(port);  // a close resets the socket, not the client
  }
}

TEST_F(SmtpPeerTest, SocketThatCannotBeSetUpLeavesNothingOpen) {
  // A local address of no interface here: the bind fails after the socket
  // was made. The request ends, nothing stays in the loop, and the next
  // connect with a usable address goes through.
  ScriptedPeer peer(3s);
  peer.send("220 peer\r\n").expectLine("QUIT").send("221 bye\r\n").close();
  use(peer);
  cli->LocalAddr = "192.0.2.1";
  ASSERT_TRUE(requestEnds([&] { cli->Connect(); }, {Rq::smtpConnect, 500}));
  EXPECT_NE(cli->LastResponse().find("bind failed"), std::string::npos) << cli->LastResponse();
  expectClean();
  cli->LocalAddr = "0.0.0.0";
  ASSERT_TRUE(requestEnds([&] { cli->Connect(); }, {Rq::smtpConnect, 0}));
  ASSERT_TRUE(requestEnds([&] { cli->Quit(); }, {Rq::smtpQuit, 0}));
  expectClean();
}

TEST_F(SmtpPeerTest, EhloRefusedFallsBackToHeloWithoutAuth) {
  ScriptedPeer peer(3s);
  peer.send("220 old server\r\n")
      .expectLine("EHLO client.test")
      .send("500 what?\r\n")
      .expectLine("HELO client.test")
      .send("250 hello\r\n")
      .expectLine("QUIT")
      .send("221 bye\r\n")
      .close();
  use(peer);
  cli->AuthType = TSmtpAuthType::smtpAuthLogin;
  ASSERT_TRUE(requestEnds([&] { cli->Open(); }, {Rq::smtpOpen, 0}));
  ASSERT_TRUE(requestEnds([&] { cli->Quit(); }, {Rq::smtpQuit, 0}));
  EXPECT_TRUE(peer.waitDone(3s));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  EXPECT_EQ(peer.lines(), (std::vector<std::string>{"EHLO client.test", "HELO client.test", "QUIT"}));
  expectClean();
  EXPECT_EQ(closed, 1);
}

TEST_F(SmtpPeerTest, DataRefusedSendsNoMessageLine) {
  ScriptedPeer peer(3s);
  heloSession(peer)
      .expectLine("MAIL FROM:<alice@chess.test>")
      .send("250 ok\r\n")
      .expectLine("RCPT TO:<bob@chess.test>")
      .send("250 ok\r\n")
      .expectLine("DATA")
      .send("554 no thanks\r\n")
      .expectLine()
      .send("221 bye\r\n")
      .close();
  use(peer);
  cli->FromName = "alice@chess.test";
  cli->RcptName = {"bob@chess.test"};
  cli->HdrSubject = "never sent";
  mailThenQuitAfterOpen();
  cli->Open();
  ASSERT_TRUE(waitDone(3));
  EXPECT_EQ(done, (std::vector<Done>{{Rq::smtpOpen, 0}, {Rq::smtpMail, 554}, {Rq::smtpQuit, 0}}));
  EXPECT_EQ(cli->ErrorMessage(), "554 no thanks");
  EXPECT_TRUE(peer.waitDone(3s));
  EXPECT_EQ(peer.lines().back(), "QUIT");  // straight after DATA, no header line
  expectClean();
}

TEST_F(SmtpPeerTest, RepliesCutAndBunchedAcrossReads) {
  ScriptedPeer peer(3s);
  peer.sendPieces({"22", "0 split", " greeting\r", "\n"})
      .expectLine("EHLO client.test")
      .sendPieces({"250-peer says hello\r\n250-AUTH PL", "AIN LOGIN CRAM-MD5\r\n2", "50 SIZE 1000000\r\n"})
      .expectLine("AUTH PLAIN ")
      .send("235 2.7.0 ok\r\n")
      .expectLine("MAIL FROM:")
      // Three replies in one read: each is judged for the command in flight.
      .send("250 sender ok\r\n250 rcpt ok\r\n354 go ahead\r\n")
      .expectLine("RCPT TO:")
      .expectLine("DATA")
      .expectUntil("\r\n.\r\n")
      .send("250 queued\r\n")
      .expectLine("QUIT")
      .send("221 bye\r\n")
      .close();
  use(peer);
  cli->AuthType = TSmtpAuthType::smtpAuthPlain;
  cli->Username = "alice";
  cli->Password = "pw-of-alice";
  cli->FromName = "alice@chess.test";
  cli->RcptName = {"bob@chess.test"};
  std::vector<std::string> responses;
  cli->OnResponse = [&](TCustomSmtpClient&, const std::string& m) { responses.push_back(m); };
  mailThenQuitAfterOpen();
  cli->Open();
  ASSERT_TRUE(waitDone(3));
  EXPECT_EQ(done, (std::vector<Done>{{Rq::smtpOpen, 0}, {Rq::smtpMail, 0}, {Rq::smtpQuit, 0}}));
  EXPECT_EQ(responses, (std::vector<std::string>{"220 split greeting", "250-peer says hello",
                                                 "250-AUTH PLAIN LOGIN CRAM-MD5", "250 SIZE 1000000",
                                                 "235 2.7.0 ok", "250 sender ok", "250 rcpt ok", "354 go ahead",
                                                 "250 queued", "221 bye"}));
  for (const auto& r : responses) EXPECT_TRUE(logHas("< " + r)) << r;
  EXPECT_TRUE(peer.waitDone(3s));
  // The credentials never reach the log; the wire carries them.
  EXPECT_TRUE(logHas("> AUTH PLAIN ********"));
  const std::string payload = SmtpAuthPlainPayload("alice", "pw-of-alice");
  for (const auto& l : log) EXPECT_EQ(l.find(payload), std::string::npos) << l;
  EXPECT_EQ(peer.lines()[1], "AUTH PLAIN " + payload);
  expectClean();
}

TEST_F(SmtpPeerTest, RepliesThatAreNoSuccess) {
  struct Case {
    const char* name;
    const char* reply;  // the answer to the command under test
    TSmtpAuthType auth;
    Done want;
    const char* lastResponse;  // empty: not checked
  };
  const std::string longLine = "250 " + std::string(5000, 'x') + "\r\n";
  const Case cases[] = {
      {"no digits", "hello there\r\n", TSmtpAuthType::smtpAuthNone, {Rq::smtpOpen, 500}, "hello there"},
      {"zero code", "000 fine?\r\n", TSmtpAuthType::smtpAuthNone, {Rq::smtpOpen, 500}, ""},
      {"5000-byte line", longLine.c_str(), TSmtpAuthType::smtpAuthNone, {Rq::smtpOpen, 500},
       "500 Reply line longer than 4094 characters"},
      {"empty challenge", "334 \r\n", TSmtpAuthType::smtpAuthCramMD5, {Rq::smtpOpen, 500},
       "500 Malformed MD5 Challege: 334 "},
      {"auth refused", "535 5.7.8 no\r\n", TSmtpAuthType::smtpAuthLogin, {Rq::smtpOpen, 535}, "535 5.7.8 no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    done.clear();
    ScriptedPeer peer(3s);
    peer.send("220 peer\r\n");
    if (c.auth == TSmtpAuthType::smtpAuthNone) {
      peer.expectLine("HELO");
    } else {
      peer.expectLine("EHLO").send("250 AUTH LOGIN CRAM-MD5\r\n").expectLine("AUTH");
    }
    peer.send(c.reply).waitForClose();
    use(peer);
    cli->AuthType = c.auth;
    ASSERT_TRUE(requestEnds([&] { cli->Open(); }, c.want));
    if (*c.lastResponse) {
      EXPECT_EQ(cli->LastResponse(), c.lastResponse);
    }
    // The overlong line closed the connection; the others leave it to us.
    if (cli->Connected()) cli->Abort();
    EXPECT_TRUE(peer.waitDone(3s));
    expectClean();
  }
}

TEST_F(SmtpPeerTest, MailGoesOnOnlyWhenARecipientWasTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // to the three RCPT TO
    std::uint16_t want;
  };
  const Case cases[] = {
      {"every recipient refused", {"550 no a\r\n", "551 no b\r\n", "553 no c\r\n"}, 553},
      {"one taken among refusals", {"550 no a\r\n", "250 ok\r\n", "553 no c\r\n"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    done.clear();
    ScriptedPeer peer(3s);
    heloSession(peer).expectLine("MAIL FROM:").send("250 ok\r\n");
    for (const auto& r : c.replies) peer.expectLine("RCPT TO:").send(r);
    if (c.want == 0) peer.expectLine("DATA").send("354 go\r\n").expectUntil("\r\n.\r\n").send("250 queued\r\n");
    peer.waitForClose();
    use(peer);
    cli->FromName = "a@chess.test";
    cli->RcptName = {"b@chess.test", "c@chess.test", "d@chess.test"};
    cli->MailMessage = {"1. e2-e4"};
    cli->Open();
    ASSERT_TRUE(waitDone(1));
    ASSERT_TRUE(requestEnds([&] { cli->Mail(); }, {Rq::smtpMail, c.want}));
    EXPECT_EQ(cli->ErrorMessage(), "550 no a") << "the first refusal";
    const auto lines = peer.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), c.want == 0 ? 1 : 0);
    cli->Abort();
    EXPECT_TRUE(peer.waitDone(3s));
    EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
    expectClean();
  }
}

TEST_F(SmtpPeerTest, AbortEndsAHangingServer) {
  // Open hangs after HELO and ends with 426; a lone Connect hangs before the
  // greeting and ends with the closed connection.
  const std::pair<bool, Done> cases[] = {{true, {Rq::smtpOpen, 426}}, {false, {Rq::smtpConnect, 10004}}};
  for (const auto& [open, want] : cases) {
    done.clear();
    ScriptedPeer peer(3s);
    if (open)
      peer.send("220 peer\r\n").expectLine("HELO").hang();
    else
      peer.hang();
    use(peer);
    if (open) {
      cli->Open();
      ASSERT_TRUE(loop.runUntil([&] { return peer.lines().size() == 1; }, 5s));
    } else {
      cli->Connect();
      ASSERT_TRUE(loop.runUntil([&] { return cli->State() == TSmtpState::smtpWaitingBanner; }, 5s));
    }
    EXPECT_TRUE(done.empty());
    cli->Abort();
    EXPECT_EQ(cli->State(), TSmtpState::smtpReady);
    EXPECT_TRUE(done.empty());  // posted, not raised inside Abort
    ASSERT_TRUE(waitDone(1));
    EXPECT_EQ(done[0], want);
    if (open) {
      EXPECT_EQ(cli->ErrorMessage(), "426 Operation aborted.");
    }
    expectClean();
    peer.stop();
  }
}

TEST_F(SmtpPeerTest, ConnectionLostWithoutReplyEndsTheRequest) {
  struct Case {
    const char* name;
    bool reset;
    bool inMail;
  };
  const Case cases[] = {{"closed mid-reply in open", false, false},
                        {"reset mid-reply in open", true, false},
                        {"closed after RCPT in mail", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    done.clear();
    ScriptedPeer peer(3s);
    if (c.inMail) {
      heloSession(peer).expectLine("MAIL").send("250 ok\r\n").expectLine("RCPT");
    } else {
      peer.send("220 peer\r\n").expectLine("HELO");
    }
    peer.send("250 half a li");
    if (c.reset)
      peer.reset();
    else
      peer.close();
    use(peer);
    cli->FromName = "a@chess.test";
    cli->RcptName = {"b@chess.test"};
    onDone = [this](Rq rq, std::uint16_t e) {
      if (rq == Rq::smtpOpen && e == 0) cli->Mail();
    };
    cli->Open();
    ASSERT_TRUE(waitDone(c.inMail ? 2 : 1));
    EXPECT_EQ(done.back(), (Done{c.inMail ? Rq::smtpMail : Rq::smtpOpen, 10004}));
    expectClean();
    // A later request is refused at once, not left hanging.
    EXPECT_THROW(cli->Mail(), SmtpException);
    ASSERT_TRUE(requestEnds([&] { cli->Quit(); }, {Rq::smtpQuit, 0}));
  }
}

TEST_F(SmtpPeerTest, AbortFromAHandlerDuringTheTransfer) {
  // The player's "Abbruch" lands while the message is being handed out.
  ScriptedPeer peer(3s);
  heloSession(peer).expectLine("MAIL").send("250 ok\r\n").expectLine("RCPT").send("250 ok\r\n");
  peer.expectLine("DATA").send("354 go\r\n").waitForClose();
  use(peer);
  cli->FromName = "a@chess.test";
  cli->RcptName = {"b@chess.test"};
  cli->OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
    line = "line " + std::to_string(n);
    more = n <= 5;
  };
  cli->OnDisplay = [this](TCustomSmtpClient&, const std::string& m) {
    if (m == "> line 2") cli->Abort();
  };
  onDone = [this](Rq rq, std::uint16_t e) {
    if (rq == Rq::smtpOpen && e == 0) cli->Mail();
  };
  cli->Open();
  ASSERT_TRUE(waitDone(2));
  EXPECT_EQ(done[1], (Done{Rq::smtpMail, 426}));
  EXPECT_EQ(cli->ErrorMessage(), "426 Operation aborted.");
  EXPECT_EQ(cli->State(), TSmtpState::smtpReady);
  expectClean();

  // Or while the greeting is shown.
  done.clear();
  ScriptedPeer greeter(3s);
  greeter.send("220 peer\r\n").waitForClose();
  use(greeter);
  cli->OnDisplay = [this](TCustomSmtpClient&, const std::string& m) {
    if (m == "< 220 peer") cli->Abort();
  };
  ASSERT_TRUE(requestEnds([&] { cli->Connect(); }, {Rq::smtpConnect, 10004}));
  EXPECT_EQ(cli->State(), TSmtpState::smtpReady);
  expectClean();
}

TEST_F(SmtpPeerTest, RefusalsBeforeAnythingIsSent) {
  EXPECT_THROW(
      {
        try {
          cli->Mail();
        } catch (const SmtpException& e) {
          EXPECT_STREQ(e.what(), "RcptName list is empty");
          throw;
        }
      },
      SmtpException);
  cli->RcptName = {"b@chess.test"};
  try {
    cli->Mail();
    ADD_FAILURE() << "Mail without a connection";
  } catch (const SmtpException& e) {
    EXPECT_STREQ(e.what(), "SMTP component not connected");
  }
  cli->Host = "";
  EXPECT_THROW(cli->Open(), ESocketException);
  EXPECT_EQ(cli->State(), TSmtpState::smtpReady);  // still usable
  try {
    cli->SetEmailFiles({"  ", "/nonexistent/file.kvz"});
    ADD_FAILURE() << "missing attachment accepted";
  } catch (const SmtpException& e) {
    EXPECT_STREQ(e.what(), "File not found '/nonexistent/file.kvz'");
  }
  loop.runOnce(0ms);
  EXPECT_TRUE(done.empty());
}

// --- The composed mail, byte for byte --------------------------------------------------

class SmtpCompositionTest : public SmtpPeerTest {
 protected:
  // Tue 8 Dec 2026 20:51:11 in a zone one hour ahead of UTC.
  static constexpr std::time_t kWhen = 1796759471;

  // Sends one mail through Open, Mail and Quit and returns what came after
  // DATA, the final "." included (empty when the mail did not complete).
  std::string capture(const std::vector<std::string>& text, bool expectComplete = true) {
    ScriptedPeer peer(3s);
    heloSession(peer).expectLine("MAIL").send("250 ok\r\n");
    for (std::size_t i = 0; i < cli->RcptName.size(); ++i) peer.expectLine("RCPT").send("250 ok\r\n");
    peer.expectLine("DATA").send("354 go\r\n");
    if (expectComplete)
      peer.expectUntil("\r\n.\r\n").send("250 queued\r\n").expectLine("QUIT").send("221 bye\r\n").close();
    else
      peer.waitForClose();
    use(peer);
    cli->TimeSource = [] { return kWhen; };
    cli->OnGetData = [text](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      if (n > static_cast<int>(text.size()))
        more = false;
      else
        line = text[static_cast<std::size_t>(n - 1)];
    };
    mailThenQuitAfterOpen();
    done.clear();
    cli->Open();
    EXPECT_TRUE(waitDone(3));
    EXPECT_TRUE(peer.waitDone(3s));
    expectClean();
    const auto lines = peer.lines();
    if (!expectComplete || lines.size() < 5) return {};
    return lines[lines.size() - 2];
  }

  ZoneScope zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  TempDir dir;
};

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST_F(SmtpCompositionTest, MoveMailExactly) {
  std::string game = "[Weiss]\r\nB E2 - E4\r\n";
  for (int i = 0; game.size() < 100; ++i) game += "S G1 - F3\r\n";
  const std::string path = dir.file("bob@chess.test.kvz", game);
  cli->HdrFrom = "alice@chess.test(Alice)";
  cli->FromName = cli->HdrFrom;
  cli->HdrTo = "bob@chess.test(Bob)";
  cli->HdrSubject = "KALVORINS-EMAIL-SCHACH: B E2 - E4";
  cli->RcptName = {"bob@chess.test"};
  cli->SetEmailFiles({path});
  const std::string got = capture({"Hallo Bob,", ".", "Viel Gl\xC3\xBC""ck!"});

  const std::string b = "= Multipart Boundary 1208262051";
  std::vector<std::string> want = {
      "From: alice@chess.test(Alice)",
      "To: bob@chess.test(Bob)",
      "Subject: KALVORINS-EMAIL-SCHACH: B E2 - E4",
      "Sender: alice@chess.test(Alice)",
      "Mime-Version: 1.0",
      "Content-Type: multipart/mixed;",
      "\tboundary=\"" + b + "\"",
      "Date: Tue, 8 Dec 2026 20:51:11 +0100",
      "",
      "This is a multipart MIME message.",
      "",
      "--" + b,
      "Content-Type: text/plain; charset=\"iso-8859-1\"",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "Hallo Bob,",
      "..",
      "Viel Gl=FCck!",
      "",
      "--" + b,
      "Content-Type: application/octet-stream;",
      "\tname=\"bob@chess.test.kvz\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment;",
      "\tfilename=\"bob@chess.test.kvz\"",
      "",
  };
  for (const auto& l : base64Lines(game)) want.push_back(l);
  want.push_back("");
  want.push_back("--" + b + "--");
  want.push_back(".");
  EXPECT_EQ(got, crlf(want));
  EXPECT_EQ(base64Lines(game).size(), 3u);  // two full lines and a short one
  EXPECT_EQ(done, (std::vector<Done>{{Rq::smtpOpen, 0}, {Rq::smtpMail, 0}, {Rq::smtpQuit, 0}}));
  // The log shows the whole dialogue, the stuffed dot included.
  EXPECT_TRUE(logHas("> .."));
  EXPECT_TRUE(logHas("> Viel Gl=FCck!"));
}

TEST_F(SmtpCompositionTest, ALargeMailGoesOutInLargePieces) {
  // A send per small block costs a system call and a loop turn each: a
  // 1.4 MiB attachment once took nearly a thousand.
  std::string big(1400 * 1024, '\0');
  std::uint32_t x = 7;
  for (auto& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  cli->SetEmailFiles({dir.file("big.kvz", big)});
  cli->FromName = "a@chess.test";
  cli->RcptName = {"b@chess.test"};
  std::size_t sends = 0, bytes = 0;
  cli->Socket().OnSendData = [&](TWSocket&, int n) {
    ++sends;
    bytes += static_cast<std::size_t>(n);
  };
  const std::string got = capture({"hi"});
  ASSERT_FALSE(got.empty());
  EXPECT_GT(bytes, big.size());
  std::printf("send() calls for %zu bytes: %zu\n", bytes, sends);
  EXPECT_GE(bytes / sends, 16u * 1024) << sends << " sends for " << bytes << " bytes";
}

TEST_F(SmtpCompositionTest, NamesGoOnlyIntoHeadersAndNothingButAsciiTravels) {
  // Names as a player or a received mail may give them: brackets, quotes,
  // letters beyond ASCII. The envelope carries the address alone (a server
  // refuses anything else), the headers carry the names as encoded words,
  // and the text goes as quoted-printable.
  const std::string path = dir.file("bob@chess.test.kvz", "[Weiss]\r\nB E2 - E4\r\n");
  cli->HdrFrom = "alice@chess.test(J\xC3\xBCrgen <boss@chess.test>)";
  cli->FromName = cli->HdrFrom;
  cli->HdrTo = "bob@chess.test(\"Bob\" <x@evil.test>)";
  cli->HdrSubject = "KALVORINS-EMAIL-SCHACH: B E2 - E4";
  cli->RcptName = {"bob@chess.test(\"Bob\" <x@evil.test>)"};
  cli->SetEmailFiles({path});
  ScriptedPeer peer(3s);
  heloSession(peer).expectLine("MAIL").send("250 ok\r\n").expectLine("RCPT").send("250 ok\r\n");
  peer.expectLine("DATA").send("354 go\r\n").expectUntil("\r\n.\r\n").send("250 queued\r\n");
  peer.expectLine("QUIT").send("221 bye\r\n").close();
  use(peer);
  cli->TimeSource = [] { return kWhen; };
  const std::vector<std::string> text = {"Gr\xC3\xBC\xC3\x9F""e, 5\xE2\x82\xAC Einsatz", "a=b "};
  cli->OnGetData = [&text](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
    if (n > static_cast<int>(text.size())) more = false;
    else line = text[static_cast<std::size_t>(n - 1)];
  };
  mailThenQuitAfterOpen();
  cli->Open();
  ASSERT_TRUE(waitDone(3));
  ASSERT_TRUE(peer.waitDone(3s));
  expectClean();
  EXPECT_EQ(done, (std::vector<Done>{{Rq::smtpOpen, 0}, {Rq::smtpMail, 0}, {Rq::smtpQuit, 0}}));
  const auto lines = peer.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "MAIL FROM:<alice@chess.test>");
  EXPECT_EQ(lines[2], "RCPT TO:<bob@chess.test>");
  const std::string mail = lines[4];
  for (char c : mail) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << mail;
  EXPECT_TRUE(mail.starts_with("From: alice@chess.test(=?iso-8859-1?Q?J=FCrgen?= <boss@chess.test>)\r\n")) << mail;
  for (const char* want : {
                           "\r\nTo: bob@chess.test(\"Bob\" <x@evil.test>)\r\n",
                           "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe, 5=80 Einsatz\r\na=3Db=20\r\n"})
    EXPECT_NE(mail.find(want), std::string::npos) << want << "\nin:\n" << mail;
}

TEST_F(SmtpCompositionTest, ShapesOfBodyAndParts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> mailMessage;
    std::vector<std::string> text;
    std::string subject;
    std::vector<std::string> wantContains;  // line sequences that must appear
    std::vector<std::string> wantAbsent;
  };
  const std::string b = "= Multipart Boundary 1208262051";
  const Case cases[] = {
      {"no attachment",
       {},
       {"first", ".dot"},
       {"second"},
       "s",
       {crlf({"Content-Type: text/plain; charset=\"iso-8859-1\"", "Date: Tue, 8 Dec 2026 20:51:11 +0100", "",
              "first", "..dot", "second", "."})},
       {"Multipart", "multipart"}},
      {"empty text, empty file",
       {{"empty.kvz", ""}},
       {},
       {},
       "s",
       {crlf({"Content-Transfer-Encoding: quoted-printable", "", "", "--" + b}),
        crlf({"\tfilename=\"empty.kvz\"", "", "", "", "--" + b + "--", "."})},
       {}},
      {"two files, 45 and 46 bytes",
       {{"a.kvz", std::string(45, 'a')}, {"b.kvz", std::string(46, 'b')}},
       {},
       {"hi"},
       "s",
       {crlf({"hi", "", "--" + b, "Content-Type: application/octet-stream;", "\tname=\"a.kvz\""}),
        crlf({"", base64Encode(std::string(45, 'a')), "", "--" + b}),
        crlf({"", base64Encode(std::string(45, 'b')), base64Encode("b"), "", "--" + b + "--", "."})},
       {}},
      {"header values cannot add lines",
       {},
       {},
       {},
       "hi\r\nBcc: evil@chess.test\r\n\r\n.\r\nQUIT",
       {crlf({"Subject: hi Bcc: evil@chess.test . QUIT"})},
       {"\r\nBcc:"}},
      {"overlong text line",
       {},
       {std::string(1500, 'x')},
       {},
       "s",
       {"\r\n" + std::string(1023, 'x') + "\r\n.\r\n"},
       {std::string(1024, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const auto& [n, bytes] : c.files) paths.push_back(dir.file(n, bytes));
    cli->SetEmailFiles(paths);
    cli->MailMessage = c.mailMessage;
    cli->HdrSubject = c.subject;
    cli->FromName = "a@chess.test";
    cli->RcptName = {"b@chess.test"};
    const std::string got = capture(c.text);
    ASSERT_FALSE(got.empty());
    for (const auto& w : c.wantContains) EXPECT_NE(got.find(w), std::string::npos) << w << "\nin:\n" << got;
    for (const auto& w : c.wantAbsent) EXPECT_EQ(got.find(w), std::string::npos) << w;
    // Every line ends in CR LF and no bare line ends reach the wire.
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == '\n') {
        ASSERT_TRUE(i > 0 && got[i - 1] == '\r') << i;
      }
      if (got[i] == '\r') {
        ASSERT_TRUE(i + 1 < got.size() && got[i + 1] == '\n') << i;
      }
    }
  }
}

TEST_F(SmtpCompositionTest, OwnHeadersAndHeaderHooks) {
  cli->FromName = "a@chess.test";
  cli->RcptName = {"b@chess.test"};
  cli->OwnHeaders = true;
  cli->MailMessage = {"Subject: own", "", "body"};
  EXPECT_EQ(capture({}), crlf({"Subject: own", "", "body", "."}));

  cli->OwnHeaders = false;
  cli->MailMessage.clear();
  cli->HdrFrom = "a@chess.test";
  cli->HdrSender = "s@chess.test";
  cli->HdrReplyTo = "r@chess.test";
  cli->HdrReturnPath = " ";  // blank: no line
  cli->HdrSubject = "hooks";
  cli->ContentType = TSmtpContentType::smtpHTML;
  cli->CharSet = "utf-8";
  cli->OnProcessHeader = [](TCustomSmtpClient&, std::vector<std::string>& lines) { lines.push_back("X-Game: 1"); };
  cli->OnHeaderLine = [](TCustomSmtpClient&, std::string& line, int size) {
    EXPECT_EQ(size, 1024);
    if (line.starts_with("To:")) line = "To: rewritten";
  };
  EXPECT_EQ(capture({"<p>Gl\xC3\xBC" "ck</p>"}),
            crlf({"Reply-To: r@chess.test", "From: a@chess.test", "To: rewritten", "Subject: hooks",
                  "Sender: s@chess.test", "Mime-Version: 1.0", "Content-Type: text/html; charset=\"utf-8\"",
                  "Date: Tue, 8 Dec 2026 20:51:11 +0100", "X-Game: 1", "", "<p>Gl\xC3\xBC" "ck</p>", "."}));
}

TEST_F(SmtpCompositionTest, RenamedPartKeepsItsFileName) {
  const std::string path = dir.file("game.kvz", "x");
  cli->SetEmailFiles({path});
  cli->FromName = "a@chess.test";
  cli->RcptName = {"b@chess.test"};
  cli->OnAttachContentType = [](TCustomSmtpClient&, int n, std::string& name, std::string& type) {
    EXPECT_EQ(n, 0);
    name = "shown.kvz";
    type = "application/x-chess";
  };
  cli->OnAttachHeader = [](TCustomSmtpClient&, int, const std::string& name, std::vector<std::string>& lines) {
    EXPECT_EQ(name, "shown.kvz");
    lines.push_back("X-Part: 1");
  };
  const std::string got = capture({});
  EXPECT_NE(got.find(crlf({"Content-Type: application/x-chess;", "\tname=\"shown.kvz\"",
                           "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                           "\tfilename=\"game.kvz\"", "X-Part: 1", "", "eA=="})),
            std::string::npos)
      << got;
}

TEST_F(SmtpCompositionTest, UnreadableAttachmentDoesNotDeliverAHalfMail) {
  const std::string path = dir.file("gone.kvz", "x");
  cli->SetEmailFiles({path});
  std::filesystem::remove(path);
  cli->FromName = "a@chess.test";
  cli->RcptName = {"b@chess.test"};
  capture({"text"}, false);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1], (Done{Rq::smtpMail, 500}));
  EXPECT_NE(cli->ErrorMessage().find("gone.kvz"), std::string::npos) << cli->ErrorMessage();
}

// A man in the middle that strips STARTTLS from the EHLO answer, or one that
// answers STARTTLS with plain text: with encryption chosen neither the
// password nor the message goes out, and the client says why.
TEST_F(SmtpPeerTest, StrippedOrFakedStartTlsSendsNothingInTheClear) {
  struct Case {
    const char* what;
    bool offerStartTls;
    const char* reason;
  } cases[] = {
      {"capability stripped", false, "bietet kein STARTTLS an"},
      {"220 then plain text", true, "verschlüsselte Verbindung kam nicht zustande"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer;
    peer.send("220 mitm.test ESMTP\r\n").expectLine("EHLO");
    if (c.offerStartTls) {
      peer.send("250-mitm.test\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n")
          .expectLine("STARTTLS")
          .send("220 go ahead\r\n")
          .pause(100ms)
          .send("250 this is not a TLS record at all\r\n");
    } else {
      peer.send("250-mitm.test\r\n250 AUTH PLAIN LOGIN\r\n");
    }
    peer.waitForClose();
    done.clear();
    log.clear();
    use(peer);
    cli->Security = MailSecurity::StartTls;
    cli->AuthType = TSmtpAuthType::smtpAuthPlain;
    cli->Username = "alice";
    cli->Password = "geheim";
    cli->Open();
    ASSERT_TRUE(waitDone(1));
    EXPECT_NE(done[0].error, 0);
    EXPECT_NE(cli->ErrorMessage().find(c.reason), std::string::npos) << cli->ErrorMessage();
    // Stop the client: a stripped answer leaves the connection up.
    if (cli->Connected()) cli->Abort();
    expectClean();
    ASSERT_TRUE(peer.waitDone());
    EXPECT_EQ(peer.received().find("AUTH"), std::string::npos) << peer.received();
    EXPECT_EQ(peer.received().find(base64Encode("geheim")), std::string::npos);
  }
}

}  // namespace
}  // namespace pp::net
