// kvz mailcheck against the real test servers: the lines of each step and
// the exit status, for working logins and for refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pp/net/testsupport/mail_env.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace {

using pp::net::testsupport::MailEnv;

struct KvzOutcome {
  int status = -1;
  std::string out;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs kvz mailcheck with `input` on its standard input.
KvzOutcome mailcheck(const std::vector<std::string>& args, const std::string& input) {
  pp::test::TempDir dir("mailcheck");
  pp::test::writeFile(dir.path("in"), input);
  std::string cmd = "env XDG_CONFIG_HOME=" + quoted(dir.path("config")) + " " + quoted(KVZ_PATH) + " mailcheck";
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " <" + quoted(dir.path("in")) + " >" + quoted(dir.path("out")) + " 2>&1";
  const int st = std::system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, pp::test::readFile(dir.path("out"))};
}

TEST(MailCheck, OneLinePerStepAndTheExitStatus) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const auto& tls = env.tls();
  const auto& alice = env.user("alice");
  auto at = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
  const std::string subject = "certificate O=Partiepost Test, CN=" + tls.hostname + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string password;
    int status;
    std::vector<std::string> lines;  // each must be in the output, in order
    bool connects = true;
  } cases[] = {
      {"SMTP STARTTLS",
       {"--smtp", at(tls.smtpStarttlsPort), "--security", "starttls", "--ca", tls.caFile, "--user", "alice"},
       alice.password, 0, {"connect ok\n", "tls TLSv1.", subject, "login ok\n"}},
      {"POP3 TLS and SMTP TLS",
       {"--pop3", at(tls.pop3sPort), "--smtp", at(tls.smtpsPort), "--security", "tls", "--ca", tls.caFile,
        "--user", "alice"},
       alice.password, 0, {"SMTP ", "login ok\n", "POP3 ", "connect ok\n", "tls TLSv1.", subject, "login ok\n"}},
      {"wrong password over STLS",
       {"--pop3", at(env.pop3Port()), "--security", "starttls", "--ca", tls.caFile, "--user", "alice"},
       "falsch", 1, {"connect ok\n", subject, "login "}},
      {"expired certificate",
       {"--smtp", at(tls.smtpsExpiredPort), "--security", "tls", "--ca", tls.caFile, "--user", "alice"},
       alice.password, 1, {"connect ok\n", "certificate Das Zertifikat des Servers ist abgelaufen"}},
      {"no STARTTLS offered",
       {"--smtp", at(env.smtpPort()), "--security", "starttls", "--user", "alice"}, alice.password, 1,
       {"connect ok\n", "tls Der Server bietet kein STARTTLS an"}},
      {"IMAP STARTTLS", {"--imap", at(env.imapPort()), "--security", "starttls", "--ca", tls.caFile, "--user", "alice"},
       alice.password, 0, {"IMAP 127.0.0.1:", "connect ok\n", "tls TLSv1.", subject, "login ok\n"}},
      {"IMAP TLS, wrong password", {"--imap", at(env.imapsPort()), "--security", "tls", "--ca", tls.caFile, "--user",
       "alice"}, "falsch", 1, {"connect ok\n", subject, "login NO [AUTHENTICATIONFAILED]"}},
      {"unencrypted to this machine", {"--pop3", at(env.pop3Port()), "--security", "none", "--user", "alice"},
       alice.password, 0, {"POP3 127.0.0.1:", "connect ok\n", "login ok\n"}},
      // Nobody at a terminal to say yes: nothing is sent, not even a connect.
      {"unencrypted to another machine",
       {"--pop3", "pop.refused.invalid:110", "--smtp", "smtp.refused.invalid:25", "--security", "none", "--user",
        "alice"},
       alice.password, 1,
       {"SMTP smtp.refused.invalid:25 (keine)\nlogin Die Verbindung zu smtp.refused.invalid ist nicht verschlüsselt",
        "POP3 pop.refused.invalid:110 (keine)\nlogin Die Verbindung zu pop.refused.invalid ist nicht verschlüsselt"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.args[0] == "--imap" && !env.imapAvailable()) continue;  // a stack from before IMAP
    const KvzOutcome r = mailcheck(c.args, c.password + "\n");
    EXPECT_EQ(r.status, c.status) << r.out;
    std::size_t from = 0;
    for (const auto& l : c.lines) {
      const auto pos = r.out.find(l, from);
      EXPECT_NE(pos, std::string::npos) << "missing \"" << l << "\" in:\n" << r.out;
      if (pos != std::string::npos) from = pos + l.size();
    }
    EXPECT_EQ(r.out.find(c.password), std::string::npos) << "the password shows";
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("login ok"), std::string::npos) << r.out;
    }
    if (!c.connects) {
      EXPECT_EQ(r.out.find("connect"), std::string::npos) << r.out;
    }
  }
}

TEST(MailCheck, AWrongCommandLineExitsWithTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"--security", "maybe"}, {"--smtp", "no-port"}, {"--smtp"}, {"--frobnicate", "x"}, {"--pop3", "h:p0rt"},
      {"--imap", "imap.example"}};
  for (const auto& args : bad) {
    const KvzOutcome r = mailcheck(args, "");
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args) << r.out;
    EXPECT_NE(r.out.find("Usage: kvz"), std::string::npos);
  }
}

}  // namespace
