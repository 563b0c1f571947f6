// kvz mailcheck against the real test servers: the lines of each step and
// the exit status, for working logins and for refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using pp::net::testsupport::MailEnv;
using pp::net::testsupport::ScriptedPeer;

struct KvzOutcome {
  int status = -1;
  std::string out;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs kvz mailcheck with `input` on its standard input and `settings`
// (bare name, text) in the program's configuration folder.
KvzOutcome mailcheck(const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  pp::test::TempDir dir("mailcheck");
  pp::test::writeFile(dir.path("in"), input);
  if (!settings.empty()) std::filesystem::create_directories(dir.path("config/partiepost"));
  for (const auto& [name, text] : settings) pp::test::writeFile(dir.path("config/partiepost/" + name), text);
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

TEST(MailCheck, ReadsTheSettingsFilesAsTheWindowsDo) {
  // A scripted server, for what the tool sends and what a server says back.
  struct Case {
    const char* what;
    std::string sendIni;       // "partiepost.ini", "" for none
    bool connects;             // the server sees a connection at all
    std::vector<std::string> script;  // greeting, then pairs of expected line prefix and reply
    std::vector<std::string> out;     // each must be in the output
    std::vector<std::string> lines;   // what the server must have got, exactly
  } cases[] = {
      // The window sends no AUTH for "smtpAuthNone", so neither does the tool.
      {"no authentication", "[Data]\nHostName=127.0.0.1\nPort=@\nAuthType=smtpAuthNone\n", true,
       {"220 peer\r\n", "HELO ", "250 peer\r\n", "QUIT", "221 bye\r\n"},
       {"SMTP 127.0.0.1:", "connect ok\n", "login ok\n", "POP3", "settings kein POP3-Server eingestellt"},
       {"QUIT"}},
      // Without a password nothing is sent, and the tool says what is missing.
      {"no password stored", "[Data]\nHostName=127.0.0.1\nPort=@\nAuthType=smtpAuthLogin\nUsername=alice\n",
       false, {}, {"login kein Passwort gespeichert für alice bei 127.0.0.1"}, {}},
      // An unknown security word is never taken for "keine".
      {"unknown security", "[Data]\nHostName=127.0.0.1\nPort=@\nSecurity=quantum\n", false, {},
       {"settings ", "Unbekannte Verschlüsselung \"quantum\""}, {}},
      // A server's reply cannot steer the terminal.
      {"escapes in a reply", "[Data]\nHostName=127.0.0.1\nPort=@\n", true,
       {"554 nein\x1b]0;owned\x07\x1b[2J\r\n"}, {"connect 554 nein\\x1b]0;owned\\x07\\x1b[2J\n"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer(5s);
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      if (i % 2 == 0) peer.send(c.script[i]);
      else peer.expectLine(c.script[i]);
    }
    if (c.connects) peer.close();
    else peer.pause(1ms);
    if (c.connects) peer.start();
    std::string ini = c.sendIni;
    if (const auto at = ini.find('@'); at != std::string::npos) ini.replace(at, 1, std::to_string(peer.port()));
    const KvzOutcome r = mailcheck({}, "", {{"partiepost.ini", ini}});
    EXPECT_EQ(r.status, 1) << r.out;  // the POP3 side is not set up in any case
    for (const auto& want : c.out) EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    if (c.connects) {
      EXPECT_TRUE(peer.waitDone(5s));
      const auto lines = peer.lines();
      std::vector<std::string> got(lines.size() > 1 ? lines.begin() + 1 : lines.end(), lines.end());
      EXPECT_EQ(got, c.lines);
      for (const auto& l : lines) EXPECT_FALSE(l.starts_with("AUTH")) << l;
      EXPECT_TRUE(peer.failures().empty()) << ::testing::PrintToString(peer.failures());
    } else {
      EXPECT_EQ(peer.connections(), 0);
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
