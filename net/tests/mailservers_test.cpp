// The shared mail-test support: server settings, Maildir helpers against the
// real test servers, and the scripted peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/testing/env_override.h"

namespace pp::net::testsupport {
namespace {

using namespace std::chrono_literals;

// A blocking loopback client with bounded reads, enough to talk to the
// servers and the peer line by line.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { closeNow(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void sendRaw(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  void sendLine(const std::string& s) { sendRaw(s + "\r\n"); }
  // One recv: what arrived in a single read; empty at end of stream.
  // errno is kept for the caller on failure.
  std::optional<std::string> readOnce() {
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }
  // A whole line without CR LF; nullopt at end of stream or timeout.
  std::optional<std::string> readLine() {
    for (;;) {
      auto lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      auto more = readOnce();
      if (!more || more->empty()) return std::nullopt;
      buffer_ += *more;
    }
  }
  // The reply to a command: the last line of a (possibly multi-line) reply.
  std::string command(const std::string& line) {
    sendLine(line);
    return readReply();
  }
  std::string readReply() {
    for (;;) {
      auto l = readLine();
      if (!l) return "<closed>";
      if (l->size() < 4 || (*l)[3] != '-') return *l;
    }
  }
  void closeNow() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// ---------------------------------------------------------------- MailEnv

using pp::test::EnvOverride;

std::map<std::string, std::string> completeEnv() {
  return {{"PP_MAIL_REQUIRED", "1"},         {"PP_SMTP_HOST", "127.0.0.1"},   {"PP_SMTP_PORT", "2525"},
          {"PP_POP3_PORT", "2110"},          {"PP_MAIL_DOMAIN", "chess.test"}, {"PP_MAIL_USERS", "alice bob"},
          {"PP_MAIL_PASS_alice", "a-pw"},    {"PP_MAIL_PASS_bob", "b-pw"},     {"PP_MAILDIR_ROOT", "/m"},
          {"PP_DOVEADM_CONF", "/d.conf"},    {"PP_POSTFIX_CONF_DIR", "/p"}};
}

TEST(MailEnv, ReadsEverySetting) {
  EnvOverride o(completeEnv());
  MailEnv e = MailEnv::fromEnvironment();
  ASSERT_TRUE(e.available()) << e.missing();
  EXPECT_EQ(e.smtpPort(), 2525);
  EXPECT_EQ(e.pop3Port(), 2110);
  ASSERT_EQ(e.users().size(), 2u);
  EXPECT_EQ(e.user("bob").password, "b-pw");
  EXPECT_EQ(e.user("bob").address, "bob@chess.test");
  EXPECT_EQ(e.maildir("alice"), "/m/alice/Maildir");
  EXPECT_THROW(e.user("mallory"), std::out_of_range);
  EXPECT_EQ(checkMailServers(e).verdict, MailCheck::Verdict::Run);
}

TEST(MailEnv, ImapPortsComeInPairs) {
  struct Case {
    const char* imap;
    const char* imaps;
    bool available;
  };
  for (const Case& c : {Case{"2143", "2993", true}, Case{"2143", "", false}, Case{"", "2993", false},
                        Case{"imap", "2993", false}}) {
    SCOPED_TRACE(std::string(c.imap) + "/" + c.imaps);
    auto vars = completeEnv();
    vars["PP_IMAP_PORT"] = c.imap;
    vars["PP_IMAPS_PORT"] = c.imaps;
    EnvOverride o(vars);
    MailEnv e = MailEnv::fromEnvironment();
    EXPECT_EQ(e.imapAvailable(), c.available);
    if (c.available) {
      EXPECT_EQ(e.imapPort(), 2143);
      EXPECT_EQ(e.imapsPort(), 2993);
    }
  }
}

TEST(MailEnv, MissingSettingsSkipUnlessRequired) {
  struct Case {
    std::map<std::string, std::string> change;
    std::string named;  // what the message must name
  };
  const Case cases[] = {
      {{{"PP_SMTP_PORT", ""}}, "PP_SMTP_PORT"},
      {{{"PP_POP3_PORT", "pop"}}, "PP_POP3_PORT"},
      {{{"PP_SMTP_PORT", "70000"}}, "PP_SMTP_PORT"},
      {{{"PP_MAIL_PASS_bob", ""}}, "PP_MAIL_PASS_bob"},
      {{{"PP_MAIL_USERS", ""}}, "PP_MAIL_USERS"},
      {{{"PP_DOVEADM_CONF", ""}}, "PP_DOVEADM_CONF"},
  };
  for (const auto& c : cases) {
    for (bool required : {true, false}) {
      auto vars = completeEnv();
      for (const auto& [k, v] : c.change) vars[k] = v;
      vars["PP_MAIL_REQUIRED"] = required ? "1" : "";
      EnvOverride o(vars);
      MailEnv e = MailEnv::fromEnvironment();
      MailCheck check = checkMailServers(e);
      EXPECT_FALSE(e.available()) << c.named;
      EXPECT_EQ(check.verdict, required ? MailCheck::Verdict::Fail : MailCheck::Verdict::Skip) << c.named;
      EXPECT_NE(check.message.find(c.named), std::string::npos) << check.message;
    }
  }
}

// ------------------------------------------------- Maildirs on the servers

std::string uniqueMarker(const char* what) {
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(MailServers, MailSentOverSmtpArrivesInTheMaildir) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const std::string marker = uniqueMarker("smtp");
  Client c(env.smtpPort());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.readReply().substr(0, 4), "220 ");
  EXPECT_EQ(c.command("HELO client.test").substr(0, 3), "250");
  EXPECT_EQ(c.command("MAIL FROM:<" + env.user("bob").address + ">").substr(0, 3), "250");
  EXPECT_EQ(c.command("RCPT TO:<" + env.user("alice").address + ">").substr(0, 3), "250");
  EXPECT_EQ(c.command("DATA").substr(0, 3), "354");
  c.sendRaw("Subject: " + marker + "\r\n\r\nfirst\r\n..leading dot\r\n.\r\n");
  EXPECT_EQ(c.readReply().substr(0, 3), "250");
  c.command("QUIT");

  auto mail = waitForMail(env, "alice", marker);
  ASSERT_TRUE(mail) << "no mail with " << marker << " for alice";
  EXPECT_NE(mail->bytes.find("Delivered-To: " + env.user("alice").address + "\n"), std::string::npos);
  EXPECT_NE(mail->bytes.find("\n\nfirst\n.leading dot\n"), std::string::npos) << mail->bytes;
  EXPECT_FALSE(waitForMail(env, "bob", marker, 0ms));
}

// Emptied under its lock; no test delivers to it unlocked, as the SMTP tests
// do to alice and bob while they wait for their marker.
constexpr const char* kEmptied = "dave";

TEST(MailServers, PutMailIsServedOverPop3AndEmptyingRemovesIt) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  MailboxLock lock(env, kEmptied);
  emptyMailbox(env, kEmptied);
  const std::string subject = "Subject: " + uniqueMarker("pop3");
  const std::string raw = subject + "\n\nline one\n.dot line\n";
  const std::string path = putMail(env, kEmptied, raw);
  EXPECT_NE(path.find("/" + std::string(kEmptied) + "/Maildir/new/"), std::string::npos);
  ASSERT_EQ(readMaildir(env, kEmptied).size(), 1u);
  EXPECT_EQ(readMaildir(env, kEmptied)[0].bytes, raw);

  auto login = [&](Client& c) {
    ASSERT_EQ(c.readLine().value_or("").substr(0, 3), "+OK");
    ASSERT_EQ(c.command("USER " + std::string(kEmptied)).substr(0, 3), "+OK");
    ASSERT_EQ(c.command("PASS " + env.user(kEmptied).password).substr(0, 3), "+OK");
  };
  {
    Client c(env.pop3Port());
    ASSERT_TRUE(c.connected());
    login(c);
    EXPECT_EQ(c.command("STAT").substr(0, 6), "+OK 1 ");
    c.sendLine("RETR 1");
    EXPECT_EQ(c.readLine().value_or("").substr(0, 3), "+OK");
    std::string body;
    for (auto l = c.readLine(); l && *l != "."; l = c.readLine()) body += *l + "\n";
    // Served with CR LF and dot-stuffed; the Maildir holds it as put.
    EXPECT_EQ(body, subject + "\n\nline one\n..dot line\n");
    c.command("QUIT");
  }
  emptyMailbox(env, kEmptied);
  EXPECT_TRUE(readMaildir(env, kEmptied).empty());
  Client c(env.pop3Port());
  login(c);
  EXPECT_EQ(c.command("STAT"), "+OK 0 0");
  c.command("QUIT");
}

// ---------------------------------------------------------- ScriptedPeer

TEST(ScriptedPeer, SendsPiecesSeparatelyAndRecordsLines) {
  ScriptedPeer peer;
  const std::string longLine(5000, 'x');
  peer.sendPieces({"220 sp", "lit\r\n"}, 300ms).expectLine("EHLO").send(longLine + "\r\n").expectLine("QUIT").close();
  peer.start();
  Client c(peer.port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.readOnce().value_or("?"), "220 sp");  // the pause splits the reads
  EXPECT_EQ(c.readLine().value_or("?"), "lit");
  c.sendLine("EHLO me");
  EXPECT_EQ(c.readLine().value_or("?"), longLine);
  c.sendRaw("QU");
  c.sendRaw("IT\r\n");
  EXPECT_EQ(c.readOnce().value_or("?"), "");  // closed
  EXPECT_TRUE(peer.waitDone());
  EXPECT_EQ(peer.lines(), (std::vector<std::string>{"EHLO me", "QUIT"}));
  EXPECT_EQ(peer.received(), "EHLO me\r\nQUIT\r\n");
  EXPECT_TRUE(peer.failures().empty());
}

TEST(ScriptedPeer, RecordsWhatDiffersFromTheScript) {
  ScriptedPeer peer(500ms);
  peer.expectLine("EHLO").expectLine("QUIT");
  peer.start();
  {
    Client c(peer.port());
    c.sendLine("HELO me");
  }  // closes before the second line
  EXPECT_TRUE(peer.waitDone());
  EXPECT_EQ(peer.lines(), std::vector<std::string>{"HELO me"});
  ASSERT_EQ(peer.failures().size(), 2u);
  EXPECT_NE(peer.failures()[0].find("EHLO"), std::string::npos);
  EXPECT_NE(peer.failures()[1].find("closed"), std::string::npos);

  ScriptedPeer nobody(100ms);
  nobody.send("220 x\r\n");
  nobody.start();
  EXPECT_TRUE(nobody.waitDone());
  EXPECT_EQ(nobody.failures(), std::vector<std::string>{"no client connected in time"});
}

TEST(ScriptedPeer, ResetDropsTheConnectionMidReply) {
  ScriptedPeer peer;
  peer.send("+OK 2 messages\r\n1 12\r\n").reset();
  peer.start();
  Client c(peer.port());
  ASSERT_TRUE(peer.waitDone());
  std::string got;
  std::optional<std::string> r;
  while ((r = c.readOnce()) && !r->empty()) got += *r;
  EXPECT_FALSE(r) << "ended by a plain close, not a reset";
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(got, std::string("+OK 2 messages\r\n1 12\r\n").substr(0, got.size()));
}

TEST(ScriptedPeer, HangsUntilTheClientLeavesOrThePeerStops) {
  {
    ScriptedPeer peer;
    peer.send("220 hello\r\n").hang().acceptNext().send("221 again\r\n").close();
    peer.start();
    {
      Client c(peer.port());
      EXPECT_EQ(c.readLine().value_or("?"), "220 hello");
      c.sendLine("QUIT");
      EXPECT_FALSE(peer.waitDone(50ms));
    }
    Client second(peer.port());
    EXPECT_EQ(second.readLine().value_or("?"), "221 again");
    EXPECT_TRUE(peer.waitDone());
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(peer.received(), "QUIT\r\n");
  }
  // A hang the client never ends is ended by the peer's destructor.
  ScriptedPeer peer;
  peer.hang();
  peer.start();
  Client c(peer.port());
  c.sendLine("NOOP");
}

}  // namespace
}  // namespace pp::net::testsupport
