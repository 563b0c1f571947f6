// The connection test's line comes from what the clients found, not from
// their protocol log: with no log handler at all each line stays what the
// windows show, against the real Postfix and Dovecot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "pp/mailplay/mail_account.h"
#include "pp/net/Pop3Prot.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"

namespace pp::mailplay {
namespace {

using namespace std::chrono_literals;
using net::MailSecurity;
using net::testsupport::MailEnv;
using ::testing::HasSubstr;

struct Case {
  const char* what;
  MailSecurity security;
  std::uint16_t port;
  std::string host;
  bool rightPassword;
  std::string line;  // a pattern of the whole line
};

const std::string kEncrypted = "verschlüsselt \\(TLSv1\\.[23], [A-Z0-9_-]+\\)";

// The subject the log line showed, for the facts to be checked against.
std::string loggedSubject(const std::vector<std::string>& log) {
  const std::string mark = ", Zertifikat: ";
  for (const auto& l : log)
    if (l.rfind("* Verbindung verschlüsselt: ", 0) == 0) return l.substr(l.find(mark) + mark.size());
  return {};
}

// Opens, checks the line and the facts against the case, and closes again,
// so the next case starts from a client that has been used.
template <class Client>
void openCheckAndClose(PollLoop& loop, Client& cli, std::optional<std::uint16_t>& done, const Case& c,
                       const std::vector<std::string>* log) {
  done.reset();
  cli.Open();
  ASSERT_TRUE(loop.runUntil([&] { return done.has_value(); }, 20s));
  // What the windows make of a finished Open.
  const std::string line = connectionTestLine(connectionTestOutcome(cli.Facts(), *done, cli.ErrorMessage()));
  EXPECT_TRUE(std::regex_match(line, std::regex(c.line))) << line;
  if (const auto& t = cli.Facts().tls) {
    EXPECT_THAT(t->subject, HasSubstr("CN=" + MailEnv::get().tls().hostname));
    if (log) {
      EXPECT_EQ(t->subject, loggedSubject(*log));
    }
  }
  if (cli.Connected()) {
    done.reset();
    cli.Quit();
    loop.runUntil([&] { return done.has_value(); }, 15s);
  }
  if (cli.Connected()) cli.Abort();
  loop.runUntil([&] { return !cli.Connected(); }, 5s);
}

// Every case twice on one client, without a log handler and with one; the
// credentials are the client's own to set.
template <class Client, class Request, class Credentials>
void runCases(std::span<const Case> cases, Request open, Request quit, const Credentials& credentials) {
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  Client cli(loop);
  std::optional<std::uint16_t> done;
  cli.OnRequestDone = [&](auto&, Request rq, std::uint16_t e) {
    if (rq == open || rq == quit) done = e;
  };
  for (const bool logged : {false, true}) {
    std::vector<std::string> log;
    if (logged) cli.OnDisplay = [&](auto&, const std::string& m) { log.push_back(m); };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (logged ? ", logged" : ", no log"));
      log.clear();
      cli.Host = c.host;
      cli.Port = std::to_string(c.port);
      cli.Security = c.security;
      cli.TlsOptions.caFile = MailEnv::get().tls().caFile;
      credentials(cli, c);
      openCheckAndClose(loop, cli, done, c, logged ? &log : nullptr);
    }
  }
}

// A failed Open with no text of its own still says what failed.
TEST(ConnectionTestOutcome, TheClientsTextElseTheErrorNumber) {
  struct Row {
    std::uint16_t error;
    std::string reply, failure;
  } rows[] = {{0, "", ""}, {0, "+OK fine", ""}, {535, "535 no", "535 no"}, {10061, "", "Fehler 10061"}};
  net::MailConnectionFacts facts;
  facts.greeted = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    const ConnectionTestOutcome o = connectionTestOutcome(facts, r.error, r.reply);
    EXPECT_EQ(o.failure, r.failure);
    EXPECT_TRUE(o.facts.greeted);
  }
}

class ConnectionOutcome : public ::testing::Test {
 protected:
  void SetUp() override { PP_REQUIRE_TLS_MAIL_SERVERS(); }
  static const MailEnv& env() { return MailEnv::get(); }
  static const MailEnv::Tls& tls() { return env().tls(); }
};

TEST_F(ConnectionOutcome, SmtpLineWithoutTheProtocolLog) {
  const auto& alice = env().user("alice");
  // In this order, so what one connection found would show in the next.
  const Case cases[] = {
      {"STARTTLS, login", MailSecurity::StartTls, tls().smtpStarttlsPort, "127.0.0.1", true,
       "Verbindung ok, " + kEncrypted + ", Anmeldung ok"},
      {"plain, no login", MailSecurity::None, env().smtpPort(), env().smtpHost(), true,
       "Verbindung ok, unverschlüsselt"},
      {"TLS, wrong password", MailSecurity::Tls, tls().smtpsPort, "localhost", false,
       "Verbindung ok, " + kEncrypted + ", Anmeldung fehlgeschlagen: 535 .*"},
      {"TLS, certificate refused", MailSecurity::Tls, tls().smtpsSelfSignedPort, "127.0.0.1", true,
       "Keine Verbindung: 500 .*selbst signiert.*"},
  };
  runCases<net::TSmtpCli>(cases, net::TSmtpRequest::smtpOpen, net::TSmtpRequest::smtpQuit,
                          [&](net::TSmtpCli& cli, const Case& c) {
                            cli.AuthType = c.security == MailSecurity::None ? net::TSmtpAuthType::smtpAuthNone
                                                                            : net::TSmtpAuthType::smtpAuthLogin;
                            cli.Username = alice.name;
                            cli.Password = c.rightPassword ? alice.password : alice.password + "x";
                          });
}

TEST_F(ConnectionOutcome, Pop3LineWithoutTheProtocolLog) {
  const auto& erin = env().user("erin");
  const Case cases[] = {
      {"TLS, login", MailSecurity::Tls, tls().pop3sPort, "127.0.0.1", true,
       "Verbindung ok, " + kEncrypted + ", Anmeldung ok"},
      {"plain, wrong password", MailSecurity::None, env().pop3Port(), "127.0.0.1", false,
       "Verbindung ok, unverschlüsselt, Anmeldung fehlgeschlagen: -ERR .*"},
      {"STLS, login", MailSecurity::StartTls, env().pop3Port(), "127.0.0.1", true,
       "Verbindung ok, " + kEncrypted + ", Anmeldung ok"},
      {"plain, login", MailSecurity::None, env().pop3Port(), "127.0.0.1", true,
       "Verbindung ok, unverschlüsselt, Anmeldung ok"},
      {"TLS, certificate refused", MailSecurity::Tls, tls().pop3sPort, tls().pop3SelfSignedAddr, true,
       "Keine Verbindung: -ERR .*selbst signiert.*"},
  };
  runCases<net::TPop3Cli>(cases, net::TPop3Request::pop3Open, net::TPop3Request::pop3Quit,
                          [&](net::TPop3Cli& cli, const Case& c) {
                            cli.UserName = erin.name;
                            cli.PassWord = c.rightPassword ? erin.password : erin.password + "x";
                          });
}

}  // namespace
}  // namespace pp::mailplay
