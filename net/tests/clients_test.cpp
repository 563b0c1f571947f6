// What the mail clients must do alike against a server that misbehaves:
// one that floods, one that falls silent. Played by a scripted loopback peer
// on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pp/net/ImapProt.h"
#include "pp/net/Pop3Prot.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/WSocket.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/poll_loop.h"

namespace pp::net {
namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedPeer;

// One client of either kind behind a common face, on a test-clock loop.
struct Client {
  virtual ~Client() = default;
  ManualClock clock;
  PollLoop loop{clock};
  std::vector<std::uint16_t> reports;  // OnRequestDone's errors
  long lines = 0;                      // reply or data lines handed out
  std::function<void()> abort;
  std::function<std::string()> errorMessage;
  std::function<bool()> connected;

  bool waitReports(std::size_t n, std::chrono::milliseconds realTime = 20s) {
    return loop.runUntil([&] { return reports.size() >= n; }, realTime);
  }
  // Each line handed out costs the handler 1 µs of the test clock.
  void line() {
    if (++lines % 1000 == 0) clock.set(clock.now() + 1ms);
  }
};

struct Pop3Client : Client {
  TPop3Cli cli{loop};
  Pop3Client() {
    cli.Host = "127.0.0.1";
    cli.UserName = "u";
    cli.PassWord = "p";
    cli.OnRequestDone = [this](TCustomPop3Cli&, TPop3Request, std::uint16_t e) { reports.push_back(e); };
    cli.OnMessageLine = cli.OnListLine = [this](TCustomPop3Cli&) { line(); };
    abort = [this] { cli.Abort(); };
    errorMessage = [this] { return cli.ErrorMessage(); };
    connected = [this] { return cli.Connected(); };
  }
};

struct ImapClient : Client {
  TImapCli cli{loop};
  ImapClient() {
    cli.Host = "127.0.0.1";
    cli.UserName = "u";
    cli.PassWord = "p";
    // The flood is to be felt here, not cut short by the bounds.
    cli.MaxResponses = static_cast<std::size_t>(-1);
    cli.MaxRequestBytes = static_cast<std::uint64_t>(-1);
    cli.OnRequestDone = [this](TCustomImapCli&, TImapRequest, std::uint16_t e) { reports.push_back(e); };
    cli.OnResponse = [this](TCustomImapCli&, const std::string&) { line(); };
    abort = [this] { cli.Abort(); };
    errorMessage = [this] { return cli.ErrorMessage(); };
    connected = [this] { return cli.Connected(); };
  }
};

// Greeting, login and SELECT of a scripted IMAP server; the next command
// is P0003.
ScriptedPeer& imapSelected(ScriptedPeer& p) {
  return p.send("* OK [CAPABILITY IMAP4rev1 IDLE] hi\r\n")
      .expectLine("P0001 LOGIN")
      .send("P0001 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")
      .expectLine("P0002 SELECT")
      .send("* 1 EXISTS\r\n* OK [UIDVALIDITY 1] v\r\nP0002 OK selected\r\n");
}

struct SmtpClient : Client {
  TSmtpCli cli{loop};
  SmtpClient() {
    cli.Host = "127.0.0.1";
    cli.SignOn = "client.test";
    cli.OnRequestDone = [this](TCustomSmtpClient&, TSmtpRequest, std::uint16_t e) { reports.push_back(e); };
    cli.OnResponse = [this](TCustomSmtpClient&, const std::string&) { line(); };
    abort = [this] { cli.Abort(); };
    errorMessage = [this] { return cli.ErrorMessage(); };
    connected = [this] { return cli.Connected(); };
  }
};

// A client made and connected to the peer (or left before the connect), and
// the request to run next.
struct Session {
  std::unique_ptr<Client> client;
  std::function<void()> request;
};

struct Scene {
  const char* name;
  // The peer's part up to the request, the request's reply excluded.
  std::function<void(ScriptedPeer&)> script;
  std::function<Session(std::uint16_t port)> open;
};

std::vector<Scene> scenes() {
  auto pop3Login = [](ScriptedPeer& p) -> ScriptedPeer& {
    return p.send("+OK hi\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS p").send("+OK\r\n");
  };
  // A client of the kind made, started (Open or Connect) and reported.
  auto opened = [](auto made, std::uint16_t port, auto start, auto request) {
    made->cli.Port = std::to_string(port);
    start(made->cli);
    auto* cli = &made->cli;
    Session s{std::move(made), [cli, request] { request(*cli); }};
    EXPECT_TRUE(s.client->waitReports(1));
    EXPECT_EQ(s.client->reports.at(0), 0);
    return s;
  };
  auto pop3Open = [=](std::uint16_t port, std::function<void(TPop3Cli&)> request) {
    return opened(std::make_unique<Pop3Client>(), port, [](TPop3Cli& c) { c.Open(); }, request);
  };
  auto smtpOpen = [=](std::uint16_t port, std::function<void(TSmtpCli&)> request) {
    return opened(std::make_unique<SmtpClient>(), port, [](TSmtpCli& c) { c.Connect(); }, request);
  };
  // Open and SELECT, reported as one.
  auto imapOpen = [=](std::uint16_t port, std::function<void(TImapCli&)> request) {
    Session s = opened(std::make_unique<ImapClient>(), port, [](TImapCli& c) { c.Open(); }, request);
    auto& c = static_cast<ImapClient&>(*s.client);
    c.cli.Select("INBOX");
    EXPECT_TRUE(c.waitReports(2));
    EXPECT_EQ(c.reports.back(), 0);
    c.reports.pop_back();
    return s;
  };
  return {
      {"POP3 RETR", [=](ScriptedPeer& p) { pop3Login(p).expectLine("RETR 1").send("+OK\r\n"); },
       [=](std::uint16_t port) {
         return pop3Open(port, [](TPop3Cli& c) {
           c.MsgNum = 1;
           c.Retr();
         });
       }},
      {"POP3 LIST", [=](ScriptedPeer& p) { pop3Login(p).expectLine("LIST").send("+OK\r\n"); },
       [=](std::uint16_t port) { return pop3Open(port, [](TPop3Cli& c) { c.List(); }); }},
      {"SMTP HELO", [](ScriptedPeer& p) { p.send("220 peer\r\n").expectLine("HELO client.test"); },
       [=](std::uint16_t port) { return smtpOpen(port, [](TSmtpCli& c) { c.Helo(); }); }},
      {"IMAP FETCH", [](ScriptedPeer& p) { imapSelected(p).expectLine("P0003 UID FETCH 1"); },
       [=](std::uint16_t port) { return imapOpen(port, [](TImapCli& c) { c.UidFetch({1}); }); }},
  };
}

TEST(MailClients, FloodingServerLeavesTimersAndAbortLive) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    ScriptedPeer peer;
    scene.script(peer);
    const std::string name = scene.name;
    // Far more than any readiness event may take in one go.
    peer.flood(name.starts_with("SMTP") ? "250-x\r\n" : name.starts_with("IMAP") ? "* 1 RECENT\r\n" : "x\r\n",
               std::size_t(256) << 20);
    peer.start();
    Session s = scene.open(peer.port());
    Client& c = *s.client;
    Millis firedAt{-1};
    long linesAtAbort = -1;
    EventLoop::Handle timer = 0;
    s.request();
    timer = c.loop.startTimer(10ms, [&] {
      c.loop.stopTimer(timer);
      firedAt = c.clock.now();
      linesAtAbort = c.lines;
      c.abort();
    });
    ASSERT_TRUE(c.waitReports(2));
    EXPECT_LE(firedAt, 110ms) << "the timer waited for the flood; " << c.lines << " lines by then";
    EXPECT_GT(linesAtAbort, 0) << "the flood had begun";
    EXPECT_EQ(c.lines, linesAtAbort) << "nothing is handed out after the Abort";
    EXPECT_NE(c.reports.at(1), 0);
    EXPECT_FALSE(c.connected());
    peer.stop();
    c.loop.runUntil([] { return false; }, 10ms);
    EXPECT_EQ(c.loop.liveHandles(), 0u);
  }
}

// A request the server leaves hanging, or drops.
struct Stall {
  const char* name;
  std::function<void(ScriptedPeer&)> script;
  bool smtp;
  // Starts the request (after whatever it needs first); the peer has then
  // been heard out and the request waits.
  std::function<void(Client&, ScriptedPeer&)> start;
  std::size_t setupReports;  // reports of the requests run first
  std::uint16_t error;       // what the request ends with
  const char* errorMessage;  // ... and what ErrorMessage then says
  bool imap = false;         // an IMAP client (smtp false)
};

std::vector<Stall> stalls() {
  auto pop3 = [](Client& c) -> TPop3Cli& { return static_cast<Pop3Client&>(c).cli; };
  auto smtp = [](Client& c) -> TSmtpCli& { return static_cast<SmtpClient&>(c).cli; };
  auto imap = [](Client& c) -> TImapCli& { return static_cast<ImapClient&>(c).cli; };
  // Open and SELECT, then a FETCH that waits.
  auto imapFetch = [=](Client& c, ScriptedPeer& peer) {
    imap(c).Open();
    ASSERT_TRUE(c.waitReports(1));
    imap(c).Select("INBOX");
    ASSERT_TRUE(c.waitReports(2));
    imap(c).UidFetch({1});
    ASSERT_TRUE(c.loop.runUntil([&] { return peer.lines().size() == 3 || !c.connected(); }, 5s));
    c.loop.runUntil([] { return false; }, 20ms);
  };
  // Open with TLS from the first byte or STARTTLS, until the handshake is
  // under way or the request has ended.
  auto imapTls = [=](bool startTls) {
    return [=](Client& c, ScriptedPeer&) {
      imap(c).Security = startTls ? MailSecurity::StartTls : MailSecurity::Tls;
      imap(c).Open();
      ASSERT_TRUE(c.loop.runUntil(
          [&] { return (c.connected() && imap(c).Socket().Tls() != nullptr) || !c.reports.empty(); }, 5s));
    };
  };
  auto imapStartTls = [](ScriptedPeer& p) -> ScriptedPeer& {
    return p.send("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n").expectLine("P0001 STARTTLS");
  };
  auto pop3Login = [](ScriptedPeer& p) -> ScriptedPeer& {
    return p.send("+OK hi\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS p").send("+OK\r\n");
  };
  auto pop3Retr = [=](Client& c, ScriptedPeer& peer) {
    pop3(c).Open();
    ASSERT_TRUE(c.waitReports(1));
    pop3(c).MsgNum = 1;
    pop3(c).Retr();
    ASSERT_TRUE(c.loop.runUntil([&] { return c.lines == 1 || !c.connected(); }, 5s));
    (void)peer;
  };
  auto smtpHelo = [=](Client& c, ScriptedPeer& peer) {
    smtp(c).Connect();
    ASSERT_TRUE(c.waitReports(1));
    smtp(c).Helo();
    ASSERT_TRUE(c.loop.runUntil([&] { return peer.lines().size() == 1; }, 5s));
  };
  const char* timedOut = "No answer from the server for 60 seconds: Connection timed out (Winsock error #10060)";
  // Open with TLS from the first byte or by STARTTLS/STLS; the handshake has
  // begun once the client is connected (and, for STARTTLS, has asked).
  auto tlsOpen = [=](bool isSmtp, bool startTls) {
    return [=](Client& c, ScriptedPeer& peer) {
      const MailSecurity security = startTls ? MailSecurity::StartTls : MailSecurity::Tls;
      if (isSmtp) {
        smtp(c).Security = security;
        smtp(c).Open();
      } else {
        pop3(c).Security = security;
        pop3(c).Open();
      }
      // Until the handshake is under way (after the go-ahead, for STARTTLS
      // and STLS), or the request has ended.
      auto tlsBegun = [&] { return isSmtp ? smtp(c).Socket().Tls() != nullptr : pop3(c).Socket().Tls() != nullptr; };
      ASSERT_TRUE(c.loop.runUntil([&] { return (c.connected() && tlsBegun()) || !c.reports.empty(); }, 5s));
      (void)peer;
    };
  };
  auto smtpStartTls = [](ScriptedPeer& p) -> ScriptedPeer& {
    return p.send("220 peer\r\n").expectLine("EHLO").send("250-peer\r\n250 STARTTLS\r\n").expectLine("STARTTLS");
  };
  // The first bytes of a ServerHello record, far short of its length.
  const std::string halfHello("\x16\x03\x03\x00\x5a\x02\x00\x00\x56\x03\x03\x11\x22", 13);
  const char* brokenOff = "Der Server hat die Verbindung während der Verschlüsselung beendet.";
  return {
      {"POP3 greeting never comes", [](ScriptedPeer& p) { p.hang(); }, false,
       [=](Client& c, ScriptedPeer&) {
         pop3(c).Connect();
         ASSERT_TRUE(c.loop.runUntil([&] { return pop3(c).State() == 5; }, 5s));
       },
       0, 10060, timedOut},
      {"POP3 RETR without its end",
       [=](ScriptedPeer& p) { pop3Login(p).expectLine("RETR 1").send("+OK\r\nSubject: x\r\n").hang(); }, false,
       pop3Retr, 1, 10060, timedOut},
      // The rest of an overlong status line is dropped: it is no answer, and
      // a greeting that never ends must not keep the login waiting for ever.
      {"POP3 greeting line that never ends",
       [](ScriptedPeer& p) { p.send("+OK ").flood(std::string(1024, 'G'), std::size_t(1) << 36); }, false,
       [=](Client& c, ScriptedPeer&) {
         pop3(c).Open();
         ASSERT_TRUE(c.loop.runUntil([&] { return pop3(c).LastResponse().starts_with("GGG"); }, 5s));
         c.loop.runUntil([] { return false; }, 100ms);
       },
       0, 10060, timedOut},
      {"POP3 RETR dropped", [=](ScriptedPeer& p) { pop3Login(p).expectLine("RETR 1").send("+OK\r\nSubject: x\r\n").close(); },
       false, pop3Retr, 1, 10004, "-ERR Connection closed by the server"},
      {"SMTP open, greeting never comes", [](ScriptedPeer& p) { p.hang(); }, true,
       [=](Client& c, ScriptedPeer&) {
         smtp(c).Open();
         ASSERT_TRUE(c.loop.runUntil([&] { return smtp(c).State() == TSmtpState::smtpWaitingBanner; }, 5s));
       },
       0, 10060, timedOut},
      {"SMTP reply line never ends", [](ScriptedPeer& p) { p.send("220 peer\r\n").expectLine("HELO").send("250 half a li").hang(); },
       true, smtpHelo, 1, 10060, timedOut},
      {"SMTP dropped before the reply", [](ScriptedPeer& p) { p.send("220 peer\r\n").expectLine("HELO").close(); }, true,
       smtpHelo, 1, 10004, "500 Connection closed by the server"},
      // Encrypted connections: a handshake that never ends must end with the
      // same time-out, and one the peer breaks must say so.
      {"SMTP TLS, no answer to the hello", [](ScriptedPeer& p) { p.hang(); }, true, tlsOpen(true, false), 0, 10060,
       timedOut},
      {"SMTP TLS, the server's hello stops half-way", [=](ScriptedPeer& p) { p.send(halfHello).hang(); }, true,
       tlsOpen(true, false), 0, 10060, timedOut},
      {"POP3 TLS, the server's hello stops half-way", [=](ScriptedPeer& p) { p.send(halfHello).hang(); }, false,
       tlsOpen(false, false), 0, 10060, timedOut},
      {"SMTP STARTTLS accepted, then silence",
       [=](ScriptedPeer& p) { smtpStartTls(p).send("220 go ahead\r\n").hang(); }, true, tlsOpen(true, true), 0,
       10060, timedOut},
      {"POP3 STLS accepted, then silence",
       [](ScriptedPeer& p) { p.send("+OK hi\r\n").expectLine("STLS").send("+OK begin\r\n").hang(); }, false,
       tlsOpen(false, true), 0, 10060, timedOut},
      {"SMTP TLS, closed during the handshake", [=](ScriptedPeer& p) { p.send(halfHello).close(); }, true,
       tlsOpen(true, false), 0, 500, brokenOff},
      {"POP3 STLS, closed during the handshake",
       [=](ScriptedPeer& p) { p.send("+OK hi\r\n").expectLine("STLS").send("+OK begin\r\n").send(halfHello).close(); },
       false, tlsOpen(false, true), 0, 500, brokenOff},
      {"SMTP STARTTLS answered by a flood of garbage",
       [=](ScriptedPeer& p) { smtpStartTls(p).send("220 go ahead\r\n").flood("garbage\r\n", std::size_t(64) << 20); },
       true, tlsOpen(true, true), 0, 500, "Die verschlüsselte Verbindung kam nicht zustande"},
      {"POP3 TLS answered by a flood of garbage",
       [](ScriptedPeer& p) { p.flood("+OK garbage\r\n", std::size_t(64) << 20); }, false, tlsOpen(false, false), 0,
       500, "Die verschlüsselte Verbindung kam nicht zustande"},
      {"IMAP greeting never comes", [](ScriptedPeer& p) { p.hang(); }, false,
       [=](Client& c, ScriptedPeer&) {
         imap(c).Connect();
         ASSERT_TRUE(c.loop.runUntil([&] { return imap(c).State() == TImapState::imapWaitingGreeting; }, 5s));
       },
       0, 10060, timedOut, true},
      {"IMAP FETCH without its end",
       [](ScriptedPeer& p) { imapSelected(p).expectLine("P0003 UID FETCH 1").send("* 1 FETCH (UID 1 BODY[] {9}\r\nSub").hang(); },
       false, imapFetch, 2, 10060, timedOut, true},
      {"IMAP FETCH dropped",
       [](ScriptedPeer& p) { imapSelected(p).expectLine("P0003 UID FETCH 1").send("* 1 FETCH (UID 1 BODY[] {9}\r\nSub").close(); },
       false, imapFetch, 2, 10004, "Connection closed by the server", true},
      // Unlike POP3's, a line never cut into pieces: past its bound it ends
      // the connection rather than waiting out the time.
      {"IMAP greeting line that never ends",
       [](ScriptedPeer& p) { p.send("* OK ").flood(std::string(1024, 'G'), std::size_t(1) << 36); }, false,
       [=](Client& c, ScriptedPeer&) { imap(c).Open(); }, 0, 500, "line of more than 1048576 bytes", true},
      {"IMAP TLS, the server's hello stops half-way", [=](ScriptedPeer& p) { p.send(halfHello).hang(); }, false,
       imapTls(false), 0, 10060, timedOut, true},
      {"IMAP STARTTLS accepted, then silence",
       [=](ScriptedPeer& p) { imapStartTls(p).send("P0001 OK begin\r\n").hang(); }, false, imapTls(true), 0, 10060,
       timedOut, true},
      {"IMAP STARTTLS, closed during the handshake",
       [=](ScriptedPeer& p) { imapStartTls(p).send("P0001 OK begin\r\n").send(halfHello).close(); }, false,
       imapTls(true), 0, 500, brokenOff, true},
      {"IMAP TLS answered by a flood of garbage",
       [](ScriptedPeer& p) { p.flood("* OK garbage\r\n", std::size_t(64) << 20); }, false, imapTls(false), 0, 500,
       "Die verschlüsselte Verbindung kam nicht zustande", true},
  };
}

TEST(MailClients, RequestsEndAfterTheInactivityTimeAndDropsSayWhy) {
  for (const Stall& st : stalls()) {
    SCOPED_TRACE(st.name);
    ScriptedPeer peer;
    st.script(peer);
    peer.start();
    std::unique_ptr<Client> c;
    if (st.imap) {
      auto i = std::make_unique<ImapClient>();
      i->cli.Port = std::to_string(peer.port());
      c = std::move(i);
    } else if (st.smtp) {
      auto s = std::make_unique<SmtpClient>();
      s->cli.Port = std::to_string(peer.port());
      c = std::move(s);
    } else {
      auto p = std::make_unique<Pop3Client>();
      p->cli.Port = std::to_string(peer.port());
      c = std::move(p);
    }
    ASSERT_NO_FATAL_FAILURE(st.start(*c, peer));
    const std::size_t reportsBefore = st.setupReports;
    if (st.error == 10060) {
      EXPECT_EQ(c->reports.size(), reportsBefore);
      c->loop.advance(59999ms);
      c->loop.runUntil([] { return false; }, 20ms);
      EXPECT_EQ(c->reports.size(), reportsBefore) << "ended before its time";
      c->loop.advance(1ms);
    }
    ASSERT_TRUE(c->waitReports(reportsBefore + 1, 5s));
    EXPECT_EQ(c->reports.back(), st.error);
    EXPECT_NE(c->errorMessage().find(st.errorMessage), std::string::npos) << c->errorMessage();
    EXPECT_FALSE(c->connected());
    peer.stop();
    c->loop.runUntil([] { return false; }, 10ms);
    EXPECT_EQ(c->loop.liveHandles(), 0u);
  }
}

TEST(MailClients, InactivityTimeIsASetting) {
  for (const char* kind : {"POP3", "SMTP", "IMAP"}) {
    SCOPED_TRACE(kind);
    const bool smtp = std::string(kind) == "SMTP";
    ScriptedPeer peer;
    peer.hang();
    peer.start();
    std::unique_ptr<Client> c;
    if (std::string(kind) == "IMAP") {
      auto i = std::make_unique<ImapClient>();
      i->cli.Port = std::to_string(peer.port());
      i->cli.InactivityTimeout = 5s;
      i->cli.Connect();
      c = std::move(i);
    } else if (smtp) {
      auto s = std::make_unique<SmtpClient>();
      s->cli.Port = std::to_string(peer.port());
      s->cli.InactivityTimeout = 5s;
      s->cli.Connect();
      c = std::move(s);
    } else {
      auto p = std::make_unique<Pop3Client>();
      p->cli.Port = std::to_string(peer.port());
      p->cli.InactivityTimeout = 5s;
      p->cli.Connect();
      c = std::move(p);
    }
    ASSERT_TRUE(c->loop.runUntil([&] { return peer.connections() == 1 && c->connected(); }, 5s));
    c->loop.advance(4999ms);
    EXPECT_TRUE(c->reports.empty());
    c->loop.advance(1ms);
    ASSERT_TRUE(c->waitReports(1, 5s));
    EXPECT_EQ(c->reports.back(), 10060);
    EXPECT_NE(c->errorMessage().find("for 5 seconds"), std::string::npos) << c->errorMessage();
    peer.stop();
  }
}

// --- A handler may destroy, abort or throw from any event ----------------

enum class Act { Destroy, Abort, Throw };

// One client through a whole session (Open, then RETR or Mail, then QUIT),
// whose handlers each call at() with the event's name; the one event under
// test then does what the case says.
struct Rig {
  virtual ~Rig() = default;
  PollLoop loop;
  std::string target;
  Act act = Act::Destroy;
  bool fired = false;
  bool gone = false;
  bool finished = false;              // QUIT has reported
  std::vector<std::string> reported;  // requests in report order
  virtual void start() = 0;
  virtual void abort() = 0;
  virtual void destroy() = 0;
  virtual bool ready() const = 0;
  bool idle() const { return ready() && !connected(); }
  virtual bool connected() const = 0;
  void at(const std::string& event) {
    if (fired || event != target) return;
    fired = true;
    switch (act) {
      case Act::Destroy:
        gone = true;
        destroy();
        break;
      case Act::Abort: abort(); break;
      case Act::Throw: throw std::runtime_error("from the handler of " + event);
    }
  }
  // The session runs Open, then its middle request, then QUIT; a client
  // destroyed from the report goes no further.
  void reportedStep(int rq, bool open, bool middle, std::uint16_t error, const std::function<void()>& startMiddle,
                    const std::function<void()>& quit) {
    reported.push_back(std::to_string(rq));
    if (open) at("done Open");
    if (gone) return;
    if (open && error == 0)
      next(startMiddle);
    else if (middle)
      next(quit);
    else
      finished = true;
  }
  // What a window does with a request it cannot start: note it, go on.
  void next(const std::function<void()>& request) {
    try {
      request();
    } catch (const std::exception&) {
      finished = true;
    }
  }
};

template <class Cli>
struct ClientRig : Rig {
  // Pointed at the peer listening on `port`.
  explicit ClientRig(std::uint16_t port) {
    cli->Host = "127.0.0.1";
    cli->Port = std::to_string(port);
  }
  std::unique_ptr<Cli> cli = std::make_unique<Cli>(loop);
  void start() override { cli->Open(); }
  void abort() override { cli->Abort(); }
  void destroy() override { cli.reset(); }
  bool connected() const override { return cli->Connected(); }
};

struct Pop3Rig : ClientRig<TPop3Cli> {
  static std::vector<std::string> events() {
    return {"state 1", "state 2", "state 5", "response", "display", "connected", "begin",
            "line",    "end",     "closed",  "done Open"};
  }
  static void refused(ScriptedPeer& p) { p.send("-ERR go away\r\n").close(); }
  // The server drops the line in the middle of the message.
  static void dropped(ScriptedPeer& p) {
    p.send("+OK hi\r\n").expectLine("USER").send("+OK\r\n").expectLine("PASS").send("+OK\r\n");
    p.expectLine("RETR 1").send("+OK\r\nline\r\n").close();
  }
  static void script(ScriptedPeer& p) {
    p.send("+OK hi\r\n").expectLine("USER").send("+OK\r\n").expectLine("PASS").send("+OK\r\n");
    p.expectLine("RETR 1").send("+OK\r\nline\r\n.\r\n").expectLine("QUIT").send("+OK bye\r\n").close();
  }
  explicit Pop3Rig(std::uint16_t port) : ClientRig(port) {
    auto& c = *cli;
    c.UserName = "u";
    c.PassWord = "p";
    c.OnStateChange = [this](TCustomPop3Cli& self) { at("state " + std::to_string(self.State())); };
    c.OnResponse = [this](TCustomPop3Cli&, const std::string& m) {
      if (m == "line") at("response");
    };
    c.OnDisplay = [this](TCustomPop3Cli&, const std::string& m) {
      if (m == "< +OK hi") at("display");
    };
    c.OnSessionConnected = [this](TCustomPop3Cli&, std::uint16_t) { at("connected"); };
    c.OnMessageBegin = [this](TCustomPop3Cli&) { at("begin"); };
    c.OnMessageLine = [this](TCustomPop3Cli&) { at("line"); };
    c.OnMessageEnd = [this](TCustomPop3Cli&) { at("end"); };
    c.OnSessionClosed = [this](TCustomPop3Cli&, std::uint16_t) { at("closed"); };
    c.OnRequestDone = [this](TCustomPop3Cli& self, TPop3Request rq, std::uint16_t e) {
      // Destroying the client destroys this handler too: nothing of it is
      // used once the step is reported.
      Rig* const rig = this;
      rig->reportedStep(
          static_cast<int>(rq), rq == TPop3Request::pop3Open, rq == TPop3Request::pop3Retr, e,
          [&self] {
            self.MsgNum = 1;
            self.Retr();
          },
          [&self] { self.Quit(); });
    };
  }
  bool ready() const override { return cli->State() == 0; }
};

struct SmtpRig : ClientRig<TSmtpCli> {
  static std::vector<std::string> events() {
    return {"response", "display reply", "connected",     "command", "display command",
            "get data", "header line",   "process header", "closed", "done Open"};
  }
  static void refused(ScriptedPeer& p) { p.send("421 bye\r\n").close(); }
  // The server drops the line instead of taking the recipient.
  static void dropped(ScriptedPeer& p) {
    p.send("220 peer\r\n").expectLine("HELO").send("250 peer\r\n").expectLine("MAIL").send("250 ok\r\n");
    p.expectLine("RCPT").close();
  }
  static void script(ScriptedPeer& p) {
    p.send("220 peer\r\n").expectLine("HELO").send("250 peer\r\n").expectLine("MAIL").send("250 ok\r\n");
    p.expectLine("RCPT").send("250 ok\r\n").expectLine("DATA").send("354 go\r\n").expectUntil("\r\n.\r\n");
    p.send("250 queued\r\n").expectLine("QUIT").send("221 bye\r\n").close();
  }
  explicit SmtpRig(std::uint16_t port) : ClientRig(port) {
    auto& c = *cli;
    c.SignOn = "client.test";
    c.FromName = "a@chess.test";
    c.RcptName = {"b@chess.test"};
    int lines = 0;
    c.OnGetData = [this, lines](TCustomSmtpClient&, int, std::string& line, int, bool& more) mutable {
      line = "text";
      more = ++lines < 3;
      at("get data");
    };
    c.OnHeaderLine = [this](TCustomSmtpClient&, std::string&, int) { at("header line"); };
    c.OnProcessHeader = [this](TCustomSmtpClient&, std::vector<std::string>&) { at("process header"); };
    c.OnResponse = [this](TCustomSmtpClient&, const std::string& m) {
      if (m.rfind("354", 0) == 0) at("response");
    };
    c.OnDisplay = [this](TCustomSmtpClient&, const std::string& m) {
      if (m == "< 250 peer") at("display reply");
      if (m.rfind("> MAIL", 0) == 0) at("display command");
    };
    c.OnCommand = [this](TCustomSmtpClient&, const std::string& m) {
      if (m.rfind("RCPT", 0) == 0) at("command");
    };
    c.OnSessionConnected = [this](TCustomSmtpClient&, std::uint16_t) { at("connected"); };
    c.OnSessionClosed = [this](TCustomSmtpClient&, std::uint16_t) { at("closed"); };
    c.OnRequestDone = [this](TCustomSmtpClient& self, TSmtpRequest rq, std::uint16_t e) {
      Rig* const rig = this;
      rig->reportedStep(
          static_cast<int>(rq), rq == TSmtpRequest::smtpOpen, rq == TSmtpRequest::smtpMail, e, [&self] { self.Mail(); },
          [&self] { self.Quit(); });
    };
  }
  bool ready() const override { return cli->State() == TSmtpState::smtpReady; }
};

struct ImapRig : ClientRig<TImapCli> {
  static std::vector<std::string> events() {
    return {"state 1", "state 2", "state 3", "response", "display", "connected", "exists",
            "untagged", "fetched", "closed",  "done Open"};
  }
  static ScriptedPeer& selected(ScriptedPeer& p) {
    return p.send("* OK [CAPABILITY IMAP4rev1 IDLE] hi\r\n")
        .expectLine("P0001 LOGIN")
        .send("P0001 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")
        .expectLine("P0002 SELECT")
        .send("* 1 EXISTS\r\n* OK [UIDVALIDITY 1] v\r\nP0002 OK selected\r\n")
        .expectLine("P0003 UID FETCH 1");
  }
  static void refused(ScriptedPeer& p) { p.send("* BYE go away\r\n").close(); }
  // The server drops the line in the middle of the message.
  static void dropped(ScriptedPeer& p) { selected(p).send("* 1 FETCH (UID 1 BODY[] {9}\r\nline").close(); }
  static void script(ScriptedPeer& p) {
    selected(p).send("* 1 FETCH (UID 1 BODY[] {4}\r\nline)\r\nP0003 OK fetched\r\n");
    p.expectLine("P0004 LOGOUT").send("* BYE bye\r\nP0004 OK\r\n").close();
  }
  explicit ImapRig(std::uint16_t port) : ClientRig(port) {
    auto& c = *cli;
    c.UserName = "u";
    c.PassWord = "p";
    c.OnStateChange = [this](TCustomImapCli& self) { at("state " + std::to_string(static_cast<int>(self.State()))); };
    c.OnResponse = [this](TCustomImapCli&, const std::string& m) {
      if (m.starts_with("* 1 FETCH")) at("response");
    };
    c.OnDisplay = [this](TCustomImapCli&, const std::string& m) {
      if (m == "< * OK [CAPABILITY IMAP4rev1 IDLE] hi") at("display");
    };
    c.OnSessionConnected = [this](TCustomImapCli&, std::uint16_t) { at("connected"); };
    c.OnExists = [this](TCustomImapCli&, std::uint32_t) { at("exists"); };
    c.OnUntagged = [this](TCustomImapCli&, const ImapResponse& r) {
      if (r.code == "UIDVALIDITY") at("untagged");
    };
    c.OnFetched = [this](TCustomImapCli&, const ImapMessage&) { at("fetched"); };
    c.OnSessionClosed = [this](TCustomImapCli&, std::uint16_t) { at("closed"); };
    // Open, SELECT, FETCH, LOGOUT, each from the report of the one before.
    c.OnRequestDone = [this](TCustomImapCli& self, TImapRequest rq, std::uint16_t e) {
      Rig* const rig = this;
      rig->reported.push_back(std::to_string(static_cast<int>(rq)));
      if (rq == TImapRequest::imapOpen) rig->at("done Open");
      if (rig->gone) return;
      if (e == 0 && rq == TImapRequest::imapOpen)
        rig->next([&self] { self.Select("INBOX"); });
      else if (e == 0 && rq == TImapRequest::imapSelect)
        rig->next([&self] { self.UidFetch({1}); });
      else if (rq == TImapRequest::imapSelect || rq == TImapRequest::imapFetch)
        rig->next([&self] { self.Logout(); });
      else
        rig->finished = true;
    };
  }
  bool ready() const override { return cli->State() == TImapState::imapReady; }
};

// A window closing itself, aborting, or failing from any event of its
// client: nothing of a destroyed client is touched afterwards, an aborted
// one is ready again, a raising handler leaves no request hanging, no
// request reports twice, and nothing is left in the loop.
TEST(MailClients, HandlerMayDestroyAbortOrThrowFromEveryEvent) {
  struct Kind {
    const char* name;
    std::vector<std::string> events;
    std::function<void(ScriptedPeer&)> script;
    std::function<std::unique_ptr<Rig>(std::uint16_t)> make;
  };
  const Kind kinds[] = {
      {"POP3", Pop3Rig::events(), Pop3Rig::script, [](std::uint16_t p) { return std::make_unique<Pop3Rig>(p); }},
      {"SMTP", SmtpRig::events(), SmtpRig::script, [](std::uint16_t p) { return std::make_unique<SmtpRig>(p); }},
      {"POP3 dropped", {"closed"}, Pop3Rig::dropped,
       [](std::uint16_t p) { return std::make_unique<Pop3Rig>(p); }},
      {"SMTP dropped", {"closed"}, SmtpRig::dropped, [](std::uint16_t p) { return std::make_unique<SmtpRig>(p); }},
      {"POP3 refused", {"closed"}, Pop3Rig::refused,
       [](std::uint16_t p) { return std::make_unique<Pop3Rig>(p); }},
      {"SMTP refused", {"closed"}, SmtpRig::refused, [](std::uint16_t p) { return std::make_unique<SmtpRig>(p); }},
      {"IMAP", ImapRig::events(), ImapRig::script, [](std::uint16_t p) { return std::make_unique<ImapRig>(p); }},
      {"IMAP dropped", {"closed", "exists"}, ImapRig::dropped,
       [](std::uint16_t p) { return std::make_unique<ImapRig>(p); }},
      {"IMAP refused", {"closed"}, ImapRig::refused, [](std::uint16_t p) { return std::make_unique<ImapRig>(p); }},
  };
  for (const Kind& kind : kinds) {
    for (const std::string& event : kind.events) {
      for (const Act act : {Act::Destroy, Act::Abort, Act::Throw}) {
        const char* actName = act == Act::Destroy ? "destroy" : act == Act::Abort ? "abort" : "throw";
        SCOPED_TRACE(std::string(kind.name) + ", " + actName + " from " + event);
        ScriptedPeer peer(3s);
        kind.script(peer);
        peer.start();
        auto rig = kind.make(peer.port());
        rig->target = event;
        rig->act = act;
        bool raised = false;
        try {
          rig->start();
        } catch (const std::runtime_error&) {
          raised = true;  // thrown inside the call: the caller has it
        }
        // Settled: gone, or the session over, or the client idle once more;
        // a report handler that threw into the loop leaves a ready client
        // nobody drives on.
        bool escaped = false;
        auto settled = [&] {
          return rig->gone || (rig->fired && (rig->finished || rig->idle())) || (escaped && rig->ready());
        };
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!settled() && std::chrono::steady_clock::now() < end) {
          try {
            rig->loop.runUntil(settled, 5s);
          } catch (const std::runtime_error&) {
            escaped = true;  // out of a posted report, into the loop's caller
          }
        }
        const bool done = settled();
        EXPECT_TRUE(done || raised) << "the client hangs";
        EXPECT_TRUE(rig->fired) << "the event never came";
        try {
          rig->loop.runUntil([] { return false; }, 30ms);  // a second report would come now
        } catch (const std::runtime_error&) {
        }
        std::vector<std::string> seen = rig->reported;
        std::sort(seen.begin(), seen.end());
        EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "a request reported twice";
        if (act == Act::Abort) {
          EXPECT_TRUE(rig->idle()) << "not ready after the Abort";
        }
        if (!rig->gone) rig->destroy();
        peer.stop();
        rig->loop.runUntil([] { return false; }, 10ms);
        EXPECT_EQ(rig->loop.liveHandles(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace pp::net
