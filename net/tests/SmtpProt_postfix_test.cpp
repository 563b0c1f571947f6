// The SMTP client against the real Postfix started by scripts/mailservers:
// greetings, the three logins, recipients, and the move mail read back from
// the Maildir by an independent MIME parser (Python's email package).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/mail_security.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/WSocket.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/net/testsupport/tampering_relay.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/child_process.h"
#include "pp/testing/temp_dir.h"

namespace pp::net {
namespace {

using pp::test::TempDir;

using namespace std::chrono_literals;
using testsupport::MailEnv;
using Rq = TSmtpRequest;

std::string uniqueMarker(const char* what) {
  std::random_device rd;
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

class SmtpPostfixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_MAIL_SERVERS();
    env = &MailEnv::get();
    cli = std::make_unique<TSmtpCli>(loop);
    cli->Host = env->smtpHost();
    cli->Port = std::to_string(env->smtpPort());
    cli->SignOn = "client.chess.test";
    cli->OnRequestDone = [this](TCustomSmtpClient&, Rq rq, std::uint16_t e) {
      done.emplace_back(rq, e);
      if (onDone) onDone(rq, e);
    };
    cli->OnDisplay = [this](TCustomSmtpClient&, const std::string& m) { log.push_back(m); };
  }

  void TearDown() override {
    if (!cli) return;
    cli.reset();
    loop.runOnce(0ms);
    EXPECT_EQ(loop.liveHandles(), 0u);
  }

  std::uint16_t run(void (TCustomSmtpClient::*request)(), Rq want) {
    const std::size_t before = done.size();
    (cli.get()->*request)();
    EXPECT_TRUE(loop.runUntil([&] { return done.size() > before; }, 20s));
    if (done.size() <= before) return 0xFFFF;
    EXPECT_EQ(done.back().first, want);
    return done.back().second;
  }

  // Quits and waits until the server has closed the connection.
  void quit() {
    EXPECT_EQ(run(&TCustomSmtpClient::Quit, Rq::smtpQuit), 0);
    EXPECT_TRUE(loop.runUntil([&] { return cli->Socket().State() == wsClosed; }, 10s));
    loop.runOnce(0ms);
    EXPECT_EQ(loop.liveHandles(), 0u);
  }

  // A mail from alice to bob under `subject`, sent with her login over an
  // encrypted connection to host:port.
  void encryptedMailFromAliceToBob(const std::string& host, std::uint16_t port, MailSecurity security,
                                   const std::string& subject) {
    const auto& alice = env->user("alice");
    const auto& bob = env->user("bob");
    cli->Host = host;
    cli->Port = std::to_string(port);
    cli->Security = security;
    cli->TlsOptions.caFile = env->tls().caFile;
    cli->AuthType = TSmtpAuthType::smtpAuthLogin;
    cli->Username = alice.name;
    cli->Password = alice.password;
    cli->FromName = alice.address;
    cli->HdrFrom = alice.address;
    cli->HdrTo = bob.address;
    cli->HdrSubject = subject;
    cli->RcptName = {bob.address};
  }

  bool logHas(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  const MailEnv* env = nullptr;
  PollLoop loop;
  std::unique_ptr<TSmtpCli> cli;
  std::vector<std::pair<Rq, std::uint16_t>> done;
  std::vector<std::string> log;
  std::function<void(Rq, std::uint16_t)> onDone;
};

TEST_F(SmtpPostfixTest, HeloAndEhloSessions) {
  // HELO through the open sequence.
  EXPECT_EQ(run(&TCustomSmtpClient::Open, Rq::smtpOpen), 0);
  EXPECT_TRUE(logHas("> HELO client.chess.test"));
  EXPECT_TRUE(logHas("< 220 "));
  quit();

  // EHLO as single requests; its multi-line answer is judged once.
  log.clear();
  EXPECT_EQ(run(&TCustomSmtpClient::Connect, Rq::smtpConnect), 0);
  EXPECT_EQ(run(&TCustomSmtpClient::Ehlo, Rq::smtpEhlo), 0);
  EXPECT_TRUE(logHas("< 250-AUTH PLAIN LOGIN CRAM-MD5"));
  EXPECT_TRUE(logHas("< 250 "));
  cli->HdrTo = "bob";
  EXPECT_NE(run(&TCustomSmtpClient::Vrfy, Rq::smtpVrfy), 0xFFFF);
  EXPECT_EQ(run(&TCustomSmtpClient::Rset, Rq::smtpRset), 0);
  quit();
}

TEST_F(SmtpPostfixTest, EachLoginGoodAndBadPassword) {
  const auto& alice = env->user("alice");
  const TSmtpAuthType types[] = {TSmtpAuthType::smtpAuthPlain, TSmtpAuthType::smtpAuthLogin,
                                 TSmtpAuthType::smtpAuthCramMD5};
  for (const auto type : types) {
    for (const bool good : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + (good ? " good" : " bad"));
      log.clear();
      cli->AuthType = type;
      cli->Username = alice.name;
      cli->Password = good ? alice.password : alice.password + "x";
      // As the send window sets it: the sender text with the player's name.
      cli->FromName = alice.address + "(Alice)";
      const std::uint16_t e = run(&TCustomSmtpClient::Open, Rq::smtpOpen);
      EXPECT_EQ(e, good ? 0 : 535) << cli->ErrorMessage();
      if (!good) {
        EXPECT_EQ(cli->ErrorMessage().substr(0, 3), "535");
      }
      // The credentials stay out of the protocol log.
      for (const auto& l : log) {
        EXPECT_EQ(l.find(cli->Password), std::string::npos) << l;
        EXPECT_EQ(l.find(base64Encode(cli->Password)), std::string::npos) << l;
        EXPECT_EQ(l.find(SmtpAuthPlainPayload(cli->Username, cli->Password)), std::string::npos) << l;
      }
      EXPECT_TRUE(logHas("********"));
      quit();
    }
  }
}

TEST_F(SmtpPostfixTest, RefusedRecipientBesideAcceptedOne) {
  const auto& bob = env->user("bob");
  const std::string nobody = "nobody-here@" + env->domain();
  // Whichever comes last, one accepted recipient lets the mail go out.
  const std::vector<std::vector<std::string>> orders = {{nobody, bob.address}, {bob.address, nobody}};
  for (const auto& rcpts : orders) {
    const std::string marker = uniqueMarker("rcpt");
    cli->FromName = env->user("alice").address;
    cli->HdrFrom = cli->FromName;
    cli->HdrTo = bob.address;
    cli->HdrSubject = marker;
    cli->RcptName = rcpts;
    cli->OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      line = "line " + std::to_string(n);
      more = n <= 3;
    };
    EXPECT_EQ(run(&TCustomSmtpClient::Open, Rq::smtpOpen), 0);
    EXPECT_EQ(run(&TCustomSmtpClient::Mail, Rq::smtpMail), 0);
    EXPECT_EQ(cli->ErrorMessage().substr(0, 3), "550") << cli->ErrorMessage();
    quit();
    const auto mail = testsupport::waitForMail(*env, "bob", marker);
    ASSERT_TRUE(mail.has_value()) << marker;
    EXPECT_NE(mail->bytes.find("\nline 3\n"), std::string::npos);
  }
}

// Parses the stored mail with Python's email package and compares the
// attachment with the game file; prints what differs.
constexpr const char* kCheckScript = R"PY(
import email, sys
from email import policy
mail, game, name, greeting = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
msg = email.message_from_bytes(open(mail, "rb").read(), policy=policy.default)
problems = []
if msg.get_content_type() != "multipart/mixed":
    problems.append("top type " + msg.get_content_type())
parts = list(msg.iter_parts()) if msg.is_multipart() else []
if [p.get_content_type() for p in parts] != ["text/plain", "application/octet-stream"]:
    problems.append("parts " + repr([p.get_content_type() for p in parts]))
else:
    text, att = parts
    body = text.get_payload(decode=True).decode("latin-1")
    if greeting not in body:
        problems.append("text part " + repr(body))
    if att.get_filename() != name:
        problems.append("file name " + repr(att.get_filename()))
    if att.get_content_disposition() != "attachment":
        problems.append("disposition " + repr(att.get_content_disposition()))
    if att.get_payload(decode=True) != open(game, "rb").read():
        problems.append("attachment bytes differ")
if msg.defects:
    problems.append("defects " + repr(msg.defects))
print("; ".join(problems) if problems else "OK")
)PY";

// What the script printed, its error messages included.
std::string runPython(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  pp::test::ChildProcess p(argv, pp::test::ChildProcess::kStderrToStdout);
  p.closeInput();
  std::string out = p.readAll().value_or("python3 did not finish in time");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(SmtpPostfixTest, MoveMailReadBackByAnIndependentParser) {
  TempDir dir;
  const auto& alice = env->user("alice");
  const auto& bob = env->user("bob");
  // A game file as the writer makes it: Windows-1252, CR LF, and long
  // enough for a few attachment lines.
  std::string game = "[Spieler]\r\nK\xF6nig\r\n";
  for (int i = 0; i < 40; ++i) game += "B E2 - E4\r\nB E7 - E5\r\n";
  const std::string gameName = bob.address + ".kvz";
  const std::string path = dir.file(gameName, game);
  const std::string marker = uniqueMarker("move");

  cli->HdrFrom = alice.address + "(Alice)";
  cli->FromName = alice.address;
  cli->HdrTo = bob.address + "(Bob)";
  cli->HdrSubject = "KALVORINS-EMAIL-SCHACH: B E2 - E4 " + marker;
  cli->RcptName = {bob.address};
  cli->SetEmailFiles({path});
  const std::vector<std::string> text = {"Hallo Bob,", ".", "Viel Gl\xC3\xBC" "ck!"};
  cli->OnGetData = [&](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
    if (n > static_cast<int>(text.size()))
      more = false;
    else
      line = text[static_cast<std::size_t>(n - 1)];
  };
  EXPECT_EQ(run(&TCustomSmtpClient::Open, Rq::smtpOpen), 0);
  EXPECT_EQ(run(&TCustomSmtpClient::Mail, Rq::smtpMail), 0) << cli->ErrorMessage();
  quit();

  const auto mail = testsupport::waitForMail(*env, "bob", marker);
  ASSERT_TRUE(mail.has_value()) << marker;
  EXPECT_NE(mail->bytes.find("Subject: KALVORINS-EMAIL-SCHACH: B E2 - E4 " + marker + "\n"), std::string::npos);
  const std::string script = dir.file("check.py", kCheckScript);
  EXPECT_EQ(runPython({script, mail->path, path, gameName, "Viel Gl\xC3\xBC" "ck!"}), "OK");
}

TEST_F(SmtpPostfixTest, StartTlsAndTlsFromTheFirstByteLogInAndSend) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = env->tls();
  struct Case {
    MailSecurity security;
    std::uint16_t port;
    std::string host;
  } cases[] = {
      {MailSecurity::StartTls, tls.smtpStarttlsPort, "127.0.0.1"},
      {MailSecurity::Tls, tls.smtpsPort, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MailSecurityName(c.security));
    log.clear();
    const std::string marker = uniqueMarker("tls");
    encryptedMailFromAliceToBob(c.host, c.port, c.security, marker);
    cli->OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      line = "verschluesselt " + std::to_string(n);
      more = n <= 2;
    };
    ASSERT_EQ(run(&TCustomSmtpClient::Open, Rq::smtpOpen), 0) << cli->ErrorMessage();
    // One line says with what: protocol version, cipher and the certificate's subject.
    const std::regex shown("\\* Verbindung verschlüsselt: TLSv1\\.[23], [A-Z0-9_-]+, Zertifikat: O=Partiepost Test, CN=" +
                           tls.hostname);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return std::regex_match(l, shown); }), 1)
        << ::testing::PrintToString(log);
    // This listener offers AUTH only under TLS: the second EHLO's answer
    // replaced the first one's.
    const auto& kw = cli->EhloKeywords();
    EXPECT_NE(std::find(kw.begin(), kw.end(), "AUTH PLAIN LOGIN CRAM-MD5"), kw.end());
    EXPECT_EQ(std::find(kw.begin(), kw.end(), "STARTTLS"), kw.end());
    EXPECT_EQ(logHas("> STARTTLS"), c.security == MailSecurity::StartTls);
    EXPECT_EQ(run(&TCustomSmtpClient::Mail, Rq::smtpMail), 0) << cli->ErrorMessage();
    quit();
    const auto mail = testsupport::waitForMail(*env, "bob", marker);
    ASSERT_TRUE(mail.has_value()) << marker;
    EXPECT_NE(mail->bytes.find("\nverschluesselt 2\n"), std::string::npos);
    // Postfix notes the encryption in its Received line.
    EXPECT_NE(mail->bytes.find("TLS"), std::string::npos);
  }
}

TEST_F(SmtpPostfixTest, RefusedEncryptionSendsNoPassword) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = env->tls();
  struct Case {
    const char* what;
    MailSecurity security;
    std::uint16_t port;
    std::string caFile;
    std::string reason;
  } cases[] = {
      {"certificate for another name", MailSecurity::Tls, tls.smtpsWrongNamePort, tls.caFile,
       "gilt nicht für den Namen \"127.0.0.1\""},
      {"self-signed", MailSecurity::Tls, tls.smtpsSelfSignedPort, tls.caFile, "selbst signiert"},
      {"expired", MailSecurity::Tls, tls.smtpsExpiredPort, tls.caFile, "abgelaufen"},
      {"untrusted CA", MailSecurity::StartTls, tls.smtpStarttlsPort, "", "keiner vertrauenswürdigen"},
      {"no STARTTLS offered", MailSecurity::StartTls, env->smtpPort(), tls.caFile, "bietet kein STARTTLS an"},
      {"TLS spoken to a plain port", MailSecurity::Tls, env->smtpPort(), tls.caFile, "kam nicht zustande"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    cli->Host = "127.0.0.1";
    cli->Port = std::to_string(c.port);
    cli->Security = c.security;
    cli->TlsOptions.caFile = c.caFile;
    cli->AuthType = TSmtpAuthType::smtpAuthPlain;
    cli->Username = "alice";
    cli->Password = env->user("alice").password;
    const std::uint16_t e = run(&TCustomSmtpClient::Open, Rq::smtpOpen);
    EXPECT_NE(e, 0);
    EXPECT_NE(cli->ErrorMessage().find(c.reason), std::string::npos) << cli->ErrorMessage();
    EXPECT_FALSE(logHas("> AUTH")) << ::testing::PrintToString(log);
    EXPECT_TRUE(loop.runUntil([&] { return cli->Socket().State() == wsClosed || cli->Connected(); }, 10s));
    if (cli->Connected()) quit();
    loop.runOnce(0ms);
  }
}

// A man in the middle before the real Postfix. Lines smuggled in behind the
// go-ahead, in the same packet (a few, or more than one read takes), must
// not be read as the encrypted server's answer to the second EHLO; with
// STARTTLS dropped from the EHLO answer neither the password nor the mail
// goes out.
TEST_F(SmtpPostfixTest, AManInTheMiddleCanNeitherInjectNorStripTheEncryption) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = env->tls();
  const auto& alice = env->user("alice");
  const std::string goAhead = "220 2.0.0 Ready to start TLS\r\n";
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "250-INJECTED-" + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    testsupport::TamperingRelay::Rule rule;
    bool encrypted;
  } cases[] = {
      {"lines behind the go-ahead", {"220 2.0.0", goAhead + "250-INJECTED.test\r\n250 AUTH INJECTED\r\n"}, true},
      {"more behind it than one read takes", {"220 2.0.0", goAhead + many + "250 AUTH INJECTED\r\n"}, true},
      {"STARTTLS dropped from the EHLO answer", {"250-STARTTLS", ""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TamperingRelay relay(tls.smtpStarttlsPort, {c.rule});
    log.clear();
    const std::string marker = uniqueMarker("mitm");
    encryptedMailFromAliceToBob("127.0.0.1", relay.port(), MailSecurity::StartTls, marker);
    cli->OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      line = "durch die Mitte " + std::to_string(n);
      more = n <= 1;
    };
    const std::uint16_t opened = run(&TCustomSmtpClient::Open, Rq::smtpOpen);
    EXPECT_GT(relay.rewrites(), 0) << "the relay did not see what it rewrites";
    if (c.encrypted) {
      ASSERT_EQ(opened, 0) << cli->ErrorMessage();
      EXPECT_TRUE(relay.answeredStartTls());
      for (const auto& l : log) EXPECT_EQ(l.find("INJECTED"), std::string::npos) << l;
      const auto& kw = cli->EhloKeywords();
      EXPECT_NE(std::find(kw.begin(), kw.end(), "AUTH PLAIN LOGIN CRAM-MD5"), kw.end());
      EXPECT_EQ(std::find(kw.begin(), kw.end(), "AUTH INJECTED"), kw.end());
      EXPECT_EQ(run(&TCustomSmtpClient::Mail, Rq::smtpMail), 0) << cli->ErrorMessage();
      quit();
      EXPECT_TRUE(testsupport::waitForMail(*env, "bob", marker).has_value()) << marker;
    } else {
      EXPECT_NE(opened, 0);
      EXPECT_NE(cli->ErrorMessage().find("bietet kein STARTTLS an"), std::string::npos) << cli->ErrorMessage();
      // Not even a Mail asked for after the refusal goes out in the clear,
      // nor any of its commands asked for one by one.
      if (cli->Connected()) {
        EXPECT_NE(run(&TCustomSmtpClient::Mail, Rq::smtpMail), 0);
        EXPECT_NE(cli->ErrorMessage().find("nicht verschlüsselt"), std::string::npos) << cli->ErrorMessage();
        const std::pair<void (TCustomSmtpClient::*)(), Rq> single[] = {
            {&TCustomSmtpClient::MailFrom, Rq::smtpMailFrom}, {&TCustomSmtpClient::RcptTo, Rq::smtpRcptTo},
            {&TCustomSmtpClient::Data, Rq::smtpData},         {&TCustomSmtpClient::Vrfy, Rq::smtpVrfy},
            {&TCustomSmtpClient::Rset, Rq::smtpRset},         {&TCustomSmtpClient::Auth, Rq::smtpAuth}};
        for (const auto& [request, rq] : single) {
          EXPECT_EQ(run(request, rq), 500) << static_cast<int>(rq);
          EXPECT_NE(cli->LastResponse().find("nicht verschlüsselt"), std::string::npos) << cli->LastResponse();
        }
        cli->Abort();
      }
      loop.runOnce(0ms);
      const std::string sent = relay.fromClient();
      EXPECT_EQ(sent.find("AUTH"), std::string::npos) << sent;
      EXPECT_EQ(sent.find(base64Encode(alice.password)), std::string::npos);
      for (const char* command : {"MAIL FROM", "RCPT TO", "DATA", "VRFY", "RSET"})
        EXPECT_EQ(sent.find(command), std::string::npos) << command << " in " << sent;
      EXPECT_EQ(sent.find(marker), std::string::npos);
    }
    relay.stop();
  }
}

}  // namespace
}  // namespace pp::net
