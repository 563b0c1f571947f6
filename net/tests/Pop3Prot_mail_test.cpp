// The POP3 client against the real Dovecot the test scripts start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "pop3_test_harness.h"
#include "pp/net/Pop3Prot.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/net/testsupport/tampering_relay.h"

namespace pp::net {
namespace {

using pop3test::Pop3Harness;
using namespace testsupport;
using Rq = TPop3Request;
using PS = TPop3ProtocolState;
using namespace std::chrono_literals;

// The mailbox these tests own while they run.
constexpr const char* kUser = "carol";

// Lines starting with "." make the server stuff them; the client must hand
// them back as they were.
const std::string kDotted =
    "From: dave@chess.test\n"
    "To: carol@chess.test\n"
    "Subject: dots\n"
    "\n"
    "first\n"
    ".hidden\n"
    "..two dots\n"
    ".\n"
    "last\n";
const std::string kPlain =
    "From: erin@chess.test\n"
    "To: carol@chess.test\n"
    "Subject: plain\n"
    "\n"
    "just text\n";

std::vector<std::string> linesOf(const std::string& mail) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : mail) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The size a server counts: every line ended by CR LF.
std::int32_t wireSize(const std::string& mail) {
  return static_cast<std::int32_t>(mail.size() + linesOf(mail).size());
}

class Pop3Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_MAIL_SERVERS();
    const MailEnv& env = MailEnv::get();
    mailbox_.emplace(env, kUser);
    h.cli.Host = "127.0.0.1";
    h.cli.Port = std::to_string(env.pop3Port());
    h.cli.UserName = kUser;
    h.cli.PassWord = env.user(kUser).password;
  }
  void TearDown() override {
    if (h.cli.Connected()) h.run([&] { h.cli.Quit(); });
    h.loop.runUntil([] { return false; }, 10ms);
    EXPECT_FALSE(h.reportedInsideCall) << "a completion was raised inside the call";
    EXPECT_EQ(h.loop.liveHandles(), 0u) << "socket or timer left in the loop";
  }
  std::uint16_t login() {
    if (auto e = h.run([&] { h.cli.Connect(); })) return e;
    if (auto e = h.run([&] { h.cli.User(); })) return e;
    return h.run([&] { h.cli.Pass(); });
  }

  Pop3Harness h;
  std::optional<LockedEmptyMailbox> mailbox_;
};

TEST_F(Pop3Dovecot, EveryTransactionCommand) {
  putMail(MailEnv::get(), kUser, kDotted);
  putMail(MailEnv::get(), kUser, kPlain);

  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingUser);
  EXPECT_EQ(h.sessions, std::vector<std::string>{"connected 0"});
  ASSERT_EQ(h.run([&] { h.cli.User(); }), 0);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingPass);
  ASSERT_EQ(h.run([&] { h.cli.Pass(); }), 0);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Transaction);
  EXPECT_TRUE(h.shownContains("> PASS ********"));
  for (const auto& s : h.shown) EXPECT_EQ(s.find(h.cli.PassWord), std::string::npos) << s;

  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 2);
  EXPECT_EQ(h.cli.MsgSize(), wireSize(kDotted) + wireSize(kPlain));

  h.cli.MsgNum = 2;
  ASSERT_EQ(h.run([&] { h.cli.List(); }), 0);
  EXPECT_EQ(h.cli.MsgNum, 2);
  EXPECT_EQ(h.cli.MsgSize(), wireSize(kPlain));
  h.cli.MsgNum = 0;
  ASSERT_EQ(h.run([&] { h.cli.List(); }), 0);
  EXPECT_EQ(h.data, (std::vector<std::string>{"list 1 " + std::to_string(wireSize(kDotted)),
                                              "list 2 " + std::to_string(wireSize(kPlain))}));

  h.data.clear();
  h.cli.MsgNum = 0;
  ASSERT_EQ(h.run([&] { h.cli.Uidl(); }), 0);
  ASSERT_EQ(h.data.size(), 2u);
  h.cli.MsgNum = 1;
  ASSERT_EQ(h.run([&] { h.cli.Uidl(); }), 0);
  EXPECT_EQ(h.cli.MsgNum, 1);
  EXPECT_FALSE(h.cli.MsgUidl().empty());
  EXPECT_EQ(h.data[0], "uidl 1 " + h.cli.MsgUidl());

  h.data.clear();
  h.cli.MsgNum = 1;
  h.cli.MsgLines = 1;
  ASSERT_EQ(h.run([&] { h.cli.Top(); }), 0);
  EXPECT_EQ(h.data, (std::vector<std::string>{"begin", "From: dave@chess.test", "To: carol@chess.test",
                                              "Subject: dots", "", "first", "end"}));

  h.data.clear();
  ASSERT_EQ(h.run([&] { h.cli.Retr(); }), 0);
  std::vector<std::string> want{"begin"};
  for (auto& l : linesOf(kDotted)) want.push_back(l);
  want.push_back("end");
  EXPECT_EQ(h.data, want);

  ASSERT_EQ(h.run([&] { h.cli.Dele(); }), 0);
  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 1);
  ASSERT_EQ(h.run([&] { h.cli.RSet(); }), 0);
  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 2);
  ASSERT_EQ(h.run([&] { h.cli.Noop(); }), 0);

  // Refused by a modern server; the session goes on.
  h.cli.MsgNum = 7;
  EXPECT_EQ(h.run([&] { h.cli.Last(); }), 500);
  EXPECT_EQ(h.lastRq(), Rq::pop3Last);
  EXPECT_EQ(h.cli.ErrorMessage().rfind("-ERR", 0), 0u);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Transaction);

  // The deletion is carried out by QUIT.
  h.cli.MsgNum = 1;
  ASSERT_EQ(h.run([&] { h.cli.Dele(); }), 0);
  ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  EXPECT_EQ(h.lastRq(), Rq::pop3Quit);
  EXPECT_FALSE(h.cli.Connected());
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Disconnected);
  ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0);
  EXPECT_EQ(h.lastRq(), Rq::pop3Open);
  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 1);
  EXPECT_EQ(h.cli.MsgSize(), wireSize(kPlain));
}

TEST_F(Pop3Dovecot, BadPasswordAndRpopAreRefused) {
  h.cli.PassWord = "wrong";
  EXPECT_EQ(login(), 500);
  EXPECT_EQ(h.lastRq(), Rq::pop3Pass);
  EXPECT_EQ(h.cli.ErrorMessage().rfind("-ERR", 0), 0u) << h.cli.ErrorMessage();
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingPass);
  EXPECT_TRUE(h.cli.Connected());
  EXPECT_EQ(Pop3Harness::refusal([&] { h.cli.Stat(); }), "-ERR STAT command invalid now");

  EXPECT_EQ(h.run([&] { h.cli.RPop(); }), 500);
  EXPECT_EQ(h.lastRq(), Rq::pop3RPop);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingPass);
  EXPECT_TRUE(h.shownContains("> RPOP ********"));

  // Open with a bad password reports the failing step's error.
  ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  h.cli.PassWord = "wrong";
  EXPECT_EQ(h.run([&] { h.cli.Open(); }), 500);
  EXPECT_EQ(h.lastRq(), Rq::pop3Open);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingPass);
}

TEST_F(Pop3Dovecot, ApopWithTheGreetingsTimestamp) {
  putMail(MailEnv::get(), kUser, kPlain);
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  const std::string ts = h.cli.ApopTimestamp();
  ASSERT_GE(ts.size(), 3u);
  EXPECT_EQ(ts.front(), '<');
  EXPECT_EQ(ts.back(), '>');
  EXPECT_TRUE(h.shownContains(ts)) << "the timestamp comes from the greeting";
  ASSERT_EQ(h.run([&] { h.cli.APop(); }), 0);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Transaction);
  EXPECT_TRUE(h.shownContains("> APOP carol ********"));
  for (const auto& s : h.shown) EXPECT_EQ(s.find(Pop3ApopDigest(ts, h.cli.PassWord)), std::string::npos) << s;
  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  EXPECT_EQ(h.cli.MsgCount(), 1);
  ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);

  // A wrong secret gives a wrong digest.
  h.cli.PassWord = "wrong";
  ASSERT_EQ(h.run([&] { h.cli.Connect(); }), 0);
  EXPECT_NE(h.cli.ApopTimestamp(), ts);
  EXPECT_EQ(h.run([&] { h.cli.APop(); }), 500);
  EXPECT_EQ(h.cli.ProtocolState(), PS::pop3WaitingUser);
}

TEST_F(Pop3Dovecot, StlsAndTlsFromTheFirstByteLogInAndReadSmallAndLargeMail) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  putMail(MailEnv::get(), kUser, kPlain);
  // Far more than one read's budget: the rest waits decrypted inside the
  // session, where no readiness notice points at it.
  std::string big = "From: erin@chess.test\nSubject: big\n\n";
  constexpr int kBigLines = 40000;
  for (int i = 0; i < kBigLines; ++i) big += "line " + std::to_string(i) + " " + std::string(60, 'x') + "\n";
  putMail(MailEnv::get(), kUser, big);
  struct Case {
    MailSecurity security;
    std::uint16_t port;
    const char* host;
  } cases[] = {
      {MailSecurity::StartTls, MailEnv::get().pop3Port(), "127.0.0.1"},
      {MailSecurity::Tls, tls.pop3sPort, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MailSecurityName(c.security));
    h.shown.clear();
    h.cli.Host = c.host;
    h.cli.Port = std::to_string(c.port);
    h.cli.Security = c.security;
    h.cli.TlsOptions.caFile = tls.caFile;
    ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0) << h.cli.ErrorMessage();
    EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Transaction);
    const std::regex shown("\\* Verbindung verschlüsselt: TLSv1\\.[23], [A-Z0-9_-]+, Zertifikat: O=Partiepost Test, CN=" +
                           tls.hostname);
    EXPECT_EQ(std::count_if(h.shown.begin(), h.shown.end(), [&](const std::string& l) { return std::regex_match(l, shown); }),
              1)
        << ::testing::PrintToString(h.shown);
    EXPECT_EQ(h.shownContains("> STLS"), c.security == MailSecurity::StartTls);
    ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
    EXPECT_EQ(h.cli.MsgCount(), 2);
    h.data.clear();
    for (int n : {1, 2}) {
      h.cli.MsgNum = n;
      ASSERT_EQ(h.run([&] { h.cli.Retr(); }), 0);
    }
    EXPECT_NE(std::find(h.data.begin(), h.data.end(), "just text"), h.data.end());
    const auto first = std::find(h.data.begin(), h.data.end(), "line 0 " + std::string(60, 'x'));
    ASSERT_NE(first, h.data.end());
    ASSERT_GE(h.data.end() - first, kBigLines);
    for (int i = 0; i < kBigLines; ++i)
      ASSERT_EQ(first[i], "line " + std::to_string(i) + " " + std::string(60, 'x'));
    ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  }
}

TEST_F(Pop3Dovecot, RefusedEncryptionSendsNoLogin) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = MailEnv::get().tls();
  struct Case {
    const char* what;
    MailSecurity security;
    std::uint16_t port;
    std::string host;
    std::string caFile;
    std::string reason;
  } cases[] = {
      {"test CA not trusted", MailSecurity::StartTls, MailEnv::get().pop3Port(), "127.0.0.1", "",
       "keiner vertrauenswürdigen"},
      {"certificate for another name", MailSecurity::Tls, tls.smtpsWrongNamePort, "127.0.0.1", tls.caFile,
       "gilt nicht für den Namen"},
      {"self-signed", MailSecurity::Tls, tls.smtpsSelfSignedPort, "127.0.0.1", tls.caFile, "selbst signiert"},
      {"expired", MailSecurity::Tls, tls.smtpsExpiredPort, "127.0.0.1", tls.caFile, "abgelaufen"},
      // Dovecot itself with the bad certificates, after STLS and from the first byte.
      {"Dovecot, STLS, certificate for another name", MailSecurity::StartTls, MailEnv::get().pop3Port(),
       tls.pop3WrongNameAddr, tls.caFile, "gilt nicht für den Namen \"" + tls.pop3WrongNameAddr + "\""},
      {"Dovecot, TLS, certificate for another name", MailSecurity::Tls, tls.pop3sPort, tls.pop3WrongNameAddr,
       tls.caFile, "gilt nicht für den Namen"},
      {"Dovecot, STLS, self-signed", MailSecurity::StartTls, MailEnv::get().pop3Port(), tls.pop3SelfSignedAddr,
       tls.caFile, "selbst signiert"},
      {"Dovecot, TLS, self-signed", MailSecurity::Tls, tls.pop3sPort, tls.pop3SelfSignedAddr, tls.caFile,
       "selbst signiert"},
      {"Dovecot, STLS, expired", MailSecurity::StartTls, MailEnv::get().pop3Port(), tls.pop3ExpiredAddr, tls.caFile,
       "abgelaufen"},
      {"Dovecot, TLS, expired", MailSecurity::Tls, tls.pop3sPort, tls.pop3ExpiredAddr, tls.caFile, "abgelaufen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.host.empty()) {
      std::printf("skipped \"%s\": the running test servers are older than these listeners\n", c.what);
      continue;
    }
    h.shown.clear();
    h.cli.Host = c.host;
    h.cli.Port = std::to_string(c.port);
    h.cli.Security = c.security;
    h.cli.TlsOptions.caFile = c.caFile;
    EXPECT_NE(h.run([&] { h.cli.Open(); }), 0);
    EXPECT_NE(h.cli.ErrorMessage().find(c.reason), std::string::npos) << h.cli.ErrorMessage();
    EXPECT_FALSE(h.shownContains("> USER"));
    EXPECT_FALSE(h.shownContains("> PASS"));
    EXPECT_FALSE(h.cli.Connected());
  }
}

// A man in the middle before the real Dovecot. Replies smuggled in behind
// "+OK Begin TLS", in the same packet, must not pass for the encrypted
// server's answers to USER and PASS; an STLS it refuses itself gets no login.
TEST_F(Pop3Dovecot, AManInTheMiddleCanNeitherInjectNorStripTheEncryption) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  putMail(env, kUser, kPlain);
  const std::string goAhead = "+OK Begin TLS negotiation now.\r\n";
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "+OK INJECTED-" + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    TamperingRelay::Rule rule;
    bool encrypted;
  } cases[] = {
      {"replies behind the go-ahead", {"+OK Begin TLS", goAhead + "+OK INJECTED\r\n+OK INJECTED\r\n"}, true},
      {"more behind it than one read takes", {"+OK Begin TLS", goAhead + many}, true},
      {"STLS refused in the middle", {"+OK Begin TLS", "-ERR no STLS here\r\n"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TamperingRelay relay(env.pop3Port(), {c.rule});
    h.shown.clear();
    h.cli.Port = std::to_string(relay.port());
    h.cli.Security = MailSecurity::StartTls;
    h.cli.TlsOptions.caFile = env.tls().caFile;
    const std::uint16_t opened = h.run([&] { h.cli.Open(); });
    EXPECT_EQ(relay.rewrites(), 1);
    if (c.encrypted) {
      ASSERT_EQ(opened, 0) << h.cli.ErrorMessage();
      EXPECT_EQ(h.cli.ProtocolState(), PS::pop3Transaction);
      ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
      EXPECT_EQ(h.cli.MsgCount(), 1);
      for (const auto& l : h.shown) EXPECT_EQ(l.find("INJECTED"), std::string::npos) << l;
      ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);
    } else {
      EXPECT_NE(opened, 0);
      EXPECT_NE(h.cli.ErrorMessage().find("bietet kein STLS an"), std::string::npos) << h.cli.ErrorMessage();
      if (h.cli.Connected()) h.cli.Abort();
      h.loop.runUntil([] { return false; }, 10ms);
      const std::string sent = relay.fromClient();
      EXPECT_EQ(sent.find("USER"), std::string::npos) << sent;
      EXPECT_EQ(sent.find(h.cli.PassWord), std::string::npos) << sent;
    }
    relay.stop();
  }
}

}  // namespace
}  // namespace pp::net
