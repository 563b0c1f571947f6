// The send window against the real Postfix of scripts/mailservers: a move
// mail that arrives, and sends the server refuses, which must leave the
// window open with the reason instead of closing as if all went well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "pp/mailplay/games_index.h"
#include "pp/mailplay/marker.h"
#include "pp/net/mail_header.h"
#include "pp/platform/file_io.h"
#include "pp/net/base64.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"
#include "send_support.h"

namespace pp::mailplay {
namespace {

using namespace std::chrono_literals;
using net::testsupport::MailEnv;
using pp::test::TempDir;
using pp::test::WorkingDir;
using test::Player;
using test::ShownSendWindow;
using ::testing::HasSubstr;
using ::testing::Not;

std::string uniqueText(const char* what) {
  std::random_device rd;
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

bool logHas(const TSmtpTestForm& f, const std::string& text) {
  for (const auto& l : f.DisplayMemo.Lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The attachment of a stored mail, decoded: the base64 lines after the
// attachment's part header up to the next boundary.
std::string attachmentOf(const std::string& mail) {
  const auto disp = mail.find("Content-Disposition: attachment");
  if (disp == std::string::npos) return "<no attachment>";
  const auto start = mail.find("\n\n", disp);
  const auto end = mail.find("\n--", start);
  return net::base64Decode(mail.substr(start, end - start));
}

class SendMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_MAIL_SERVERS();
    env = &MailEnv::get();
    cwd = std::make_unique<WorkingDir>(dir.root());
    IniFile ini(dir.path("partiepost.ini"));
    ini.writeString("Data", "HostName", env->smtpHost());
    ini.writeString("Data", "Port", std::to_string(env->smtpPort()));
    ini.writeString("Data", "AuthType", "smtpAuthNone");
    ASSERT_TRUE(ini.save());
  }

  // Presses "Senden" and runs the loop until the dialogue has come to an end.
  static void sendAndWait(PollLoop& loop, TSmtpTestForm& f) {
    f.SendenClick();
    EXPECT_TRUE(loop.runUntil([&] { return !f.Visible || f.Senden.enabled; }, 20s)) << f.StatusLabel.caption;
  }
  static void sendAndWait(ShownSendWindow& w) { sendAndWait(w.loop, w.form); }

  const MailEnv* env = nullptr;
  TempDir dir{"sendmail"};
  std::unique_ptr<WorkingDir> cwd;
};

TEST_F(SendMailTest, TheServerAcceptsTheMoveAndTheWindowClosesItself) {
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  Player p(loop);
  p.iniPath = dir.path("partiepost.ini");
  p.files.EmailGegnerEdit.text = env->user("bob").address;
  p.EmailMeineEdit.text = env->user("alice").address;
  p.move("E2", "E4");
  const std::string greeting = uniqueText("Gruss");
  SendState state = SendState::Idle;
  std::vector<std::string> log;
  p.send([&](TSmtpTestForm& f) {
    f.MsgMemo.Lines = {"Hallo Bob,", greeting};
    sendAndWait(loop, f);
    state = f.sendState();
    log = f.DisplayMemo.Lines;
  });
  EXPECT_EQ(state, SendState::Sent);
  EXPECT_NE(std::find(log.begin(), log.end(), "RequestDone Rq=8 Error=0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "RequestDone Rq=9 Error=0"), log.end());

  const auto mail = net::testsupport::waitForMail(*env, "bob", greeting);
  ASSERT_TRUE(mail.has_value());
  EXPECT_THAT(mail->bytes, HasSubstr("\nSubject: " + std::string(kSubjectMarker) + "B E2 - E4\n"));
  EXPECT_THAT(mail->bytes, HasSubstr("\nTo: bob@chess.test(Bob)\n"));
  EXPECT_THAT(mail->bytes, HasSubstr("\nFrom: alice@chess.test(Alice)\n"));
  EXPECT_THAT(mail->bytes, HasSubstr("filename=\"bob@chess.test.kvz\""));
  EXPECT_EQ(attachmentOf(mail->bytes), files::slurp("bob@chess.test.kvz"));
  EXPECT_EQ(attachmentOf(mail->bytes), p.files.fileBytes());
}

// A game's mails carry its id and thread: the first makes the id, each later
// one answers the one before; a second game with the same opponent keeps its
// own file and id. The index learns each mail only once it has gone out.
TEST_F(SendMailTest, AGamesMailsGoOutAsOneThreadAndASecondGameKeepsItsOwn) {
  PollLoop loop;
  Player p(loop);
  p.iniPath = dir.path("partiepost.ini");
  p.files.EmailGegnerEdit.text = env->user("bob").address;
  p.EmailMeineEdit.text = env->user("alice").address;
  struct Sent {
    std::string id, messageId, inReplyTo, references, file;
  };
  auto sendMove = [&](const char* from, const char* to) {
    p.move(from, to);
    const std::string greeting = uniqueText("Zug");
    SendState state = SendState::Idle;
    p.send([&](TSmtpTestForm& f) {
      f.MsgMemo.Lines = {greeting};
      sendAndWait(loop, f);
      state = f.sendState();
    });
    EXPECT_EQ(state, SendState::Sent);
    const auto mail = net::testsupport::waitForMail(*env, "bob", greeting);
    EXPECT_TRUE(mail.has_value());
    if (!mail) return Sent{};
    const net::HeaderReader h = net::readHeader(mail->bytes, 1 << 16);
    return Sent{h.first(kGameHeader).value_or(""), h.first("Message-ID").value_or(""),
                h.first("In-Reply-To").value_or(""), h.first("References").value_or(""), p.files.SaveName};
  };
  const Sent first = sendMove("E2", "E4");
  EXPECT_TRUE(isGameId(first.id)) << first.id;
  EXPECT_EQ(readMessageIds(first.messageId).size(), 1u) << first.messageId;
  EXPECT_EQ(first.inReplyTo, "");
  EXPECT_EQ(first.references, "");
  const Sent second = sendMove("E7", "E5");
  EXPECT_EQ(second.id, first.id);
  EXPECT_NE(second.messageId, first.messageId);
  EXPECT_EQ(second.inReplyTo, first.messageId);
  EXPECT_EQ(readMessageIds(second.references), std::vector<std::string>{first.messageId});
  {
    IndexLoad games = loadGamesIndex(".");
    const GameEntry* g = games.index.byFile("bob@chess.test.kvz");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, first.id);
    EXPECT_EQ(g->messageIds, (std::vector<std::string>{first.messageId, second.messageId}));
    EXPECT_TRUE(g->lastMoveMine);
    EXPECT_EQ(g->address, "bob@chess.test");
  }
  // A second game with bob, loaded from its own file.
  const std::string bobsFirst = files::slurp("bob@chess.test.kvz");
  const std::string secondFile = "bob@chess.test.kvz-2.kvz";
  ASSERT_TRUE(writeFileAtomic(secondFile, bobsFirst).ok);
  p.files.LoadName = secondFile;
  const Sent other = sendMove("G1", "F3");
  EXPECT_EQ(other.file, secondFile);
  EXPECT_TRUE(isGameId(other.id));
  EXPECT_NE(other.id, first.id);
  EXPECT_EQ(other.inReplyTo, "") << "a thread of its own";
  EXPECT_EQ(files::slurp("bob@chess.test.kvz"), bobsFirst) << "the first game's file untouched";
  IndexLoad games = loadGamesIndex(".");
  ASSERT_NE(games.index.byId(first.id), nullptr);
  ASSERT_NE(games.index.byId(other.id), nullptr);
  EXPECT_EQ(games.index.byId(other.id)->file, secondFile);
  EXPECT_EQ(games.index.byId(first.id)->messageIds.size(), 2u);
}

// What the player sees after a send that did not go through, and that a
// corrected second "Senden" in the same window then goes through.
TEST_F(SendMailTest, ARefusedSendKeepsTheWindowOpenWithTheReason) {
  const auto& alice = env->user("alice");
  struct Case {
    const char* name;
    std::function<void(TSmtpTestForm&)> spoil, mend;
    std::string logLine, status;
    bool mailRequested;
  } cases[] = {
      {"wrong password",
       [&](TSmtpTestForm& f) {
         f.smtpAuth.text = "no such type";  // means LOGIN
         f.UserName.text = alice.name;
         f.PWDEdit.text = "wrong";
       },
       [&](TSmtpTestForm& f) { f.PWDEdit.text = alice.password; }, "RequestDone Rq=8 Error=535",
       "der Mailserver hat die Anmeldung abgelehnt (535", false},
      {"unknown recipient", [&](TSmtpTestForm& f) { f.ToEdit.text = "nobody@chess.test"; },
       [&](TSmtpTestForm& f) { f.ToEdit.text = "bob@chess.test"; }, "RequestDone Rq=9 Error=550",
       "der Mailserver hat die Mail nicht angenommen (550", true},
      {"no server",
       [&](TSmtpTestForm& f) {
         f.PortEdit.text = "1";  // nothing listens there
       },
       [&](TSmtpTestForm& f) { f.PortEdit.text = std::to_string(env->smtpPort()); }, "RequestDone Rq=8 Error=",
       "keine Verbindung zum Mailserver 127.0.0.1 (Port 1)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShownSendWindow w(dir.path("partiepost.ini"));
    auto& f = w.form;
    const std::string marker = uniqueText("refused");
    f.FromEdit.text = alice.address;
    f.ToEdit.text = "bob@chess.test";
    f.SubjectEdit.text = std::string(kSubjectMarker) + marker;
    f.MsgMemo.Lines = {marker};
    c.spoil(f);

    sendAndWait(w);
    EXPECT_TRUE(f.Visible);
    EXPECT_EQ(f.sendState(), SendState::Failed);
    EXPECT_TRUE(logHas(f, c.logLine)) << f.DisplayMemo.Lines.back();
    EXPECT_EQ(logHas(f, "> MAIL FROM:"), c.mailRequested);
    EXPECT_THAT(f.StatusLabel.caption, HasSubstr(c.status));
    EXPECT_EQ(f.StatusLabel.fontColor, colors::kRed);
    EXPECT_FALSE(f.SmtpCli.Connected());  // left with QUIT or never there

    c.mend(f);
    sendAndWait(w);
    EXPECT_FALSE(f.Visible);
    EXPECT_EQ(f.sendState(), SendState::Sent) << f.StatusLabel.caption;
    EXPECT_TRUE(net::testsupport::waitForMail(*env, "bob", marker).has_value());
  }
}

TEST_F(SendMailTest, AbortDropsTheConnectionAndSaysSo) {
  ShownSendWindow w(dir.path("partiepost.ini"));
  auto& f = w.form;
  f.ToEdit.text = "bob@chess.test";
  f.SendenClick();
  // While the greeting is awaited: the open request ends, nothing more is sent.
  bool aborted = false;
  f.onChange = [&] {
    if (!aborted && logHas(f, "< 220")) {
      aborted = true;
      f.AbortButtonClick();
    }
  };
  EXPECT_TRUE(w.loop.runUntil([&] { return f.Senden.enabled; }, 10s));
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(logHas(f, "RequestDone Rq=8 Error=426"));
  EXPECT_TRUE(f.Visible);
  EXPECT_EQ(f.sendState(), SendState::Failed);
  EXPECT_FALSE(logHas(f, "> MAIL FROM:"));
  EXPECT_THAT(f.StatusLabel.caption, HasSubstr("abgebrochen"));
}

// An older settings file with the password in it, on the STARTTLS port: the
// password moves into the keyring and out of the file, "Verbindung testen"
// says in one line what worked and sends nothing, and "Senden" then goes
// through encrypted.
TEST_F(SendMailTest, OverStartTlsWithThePasswordMovedIntoTheKeyring) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const auto& tls = env->tls();
  const auto& alice = env->user("alice");
  MemoryKeyring keyring;
  setMailKeyring(&keyring);
  struct Restore {
    ~Restore() { setMailKeyring(nullptr); }
  } restore;
  {
    IniFile ini(dir.path("partiepost.ini"));
    ini.writeString("Data", "Port", std::to_string(tls.smtpStarttlsPort));
    ini.writeString("Data", "AuthType", "smtpAuthLogin");
    ini.writeString("Data", "Username", alice.name);
    ini.writeString("Data", "Password", alice.password);
    ini.writeString("Data", "Security", "STARTTLS");
    ini.writeString("Data", "CAFile", tls.caFile);
    ASSERT_TRUE(ini.save());
  }
  ShownSendWindow w(dir.path("partiepost.ini"));
  auto& f = w.form;
  EXPECT_EQ(f.Verschluesselung.text, "STARTTLS");
  EXPECT_EQ(f.PWDEdit.text, alice.password);
  EXPECT_EQ(keyring.entries.at(pp::mailAccount("smtp", alice.name, env->smtpHost())), alice.password);
  EXPECT_THAT(files::slurp(dir.path("partiepost.ini")), Not(HasSubstr(alice.password)));
  EXPECT_FALSE(IniFile(dir.path("partiepost.ini")).valueExists("Data", "Password"));

  const std::string marker = uniqueText("test");
  f.ToEdit.text = env->user("bob").address;
  f.SubjectEdit.text = marker;
  f.VerbindungTestenClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.testing(); }, 20s));
  EXPECT_EQ(f.StatusLabel.caption.rfind("Verbindung testen: Verbindung ok, verschlüsselt (TLSv1.", 0), 0u)
      << f.StatusLabel.caption;
  EXPECT_THAT(f.StatusLabel.caption, HasSubstr("Anmeldung ok"));
  EXPECT_FALSE(logHas(f, "> MAIL FROM"));
  for (const auto& l : f.DisplayMemo.Lines) EXPECT_THAT(l, Not(HasSubstr(alice.password))) << l;
  EXPECT_TRUE(w.dialogs.messages.empty()) << "no question for an encrypted login";

  // A wrong password: the line says the login failed.
  f.PWDEdit.text = alice.password + "x";
  f.VerbindungTestenClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.testing(); }, 20s));
  EXPECT_THAT(f.StatusLabel.caption, HasSubstr("Anmeldung fehlgeschlagen: 535"));
  f.PWDEdit.text = alice.password;

  f.MsgMemo.Lines = {marker};
  sendAndWait(w);
  EXPECT_EQ(f.sendState(), SendState::Sent) << f.StatusLabel.caption;
  const auto mail = net::testsupport::waitForMail(*env, "bob", marker);
  ASSERT_TRUE(mail.has_value());
  EXPECT_THAT(mail->bytes, HasSubstr("(using TLS"));
  EXPECT_THAT(files::slurp(dir.path("partiepost.ini")), Not(HasSubstr(alice.password)));
}

// A password to another machine over a plain connection is sent only after
// a yes, asked once.
TEST_F(SendMailTest, APlainLoginToAnotherMachineAsksFirst) {
  ShownSendWindow w(dir.path("partiepost.ini"));
  auto& f = w.form;
  f.HostEdit.text = "mail.example.invalid";
  f.smtpAuth.text = "smtpAuthLogin";
  f.UserName.text = "alice";
  f.PWDEdit.text = "geheim";
  w.dialogs.messageAnswers = {MsgResult::No};
  f.SendenClick();
  EXPECT_EQ(f.sendState(), SendState::Failed);
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_THAT(w.dialogs.messages[0].text, HasSubstr("nicht verschlüsselt"));
  EXPECT_TRUE(f.DisplayMemo.Lines.empty() || !logHas(f, "> AUTH"));
  // The local machine is never asked about.
  f.HostEdit.text = "127.0.0.1";
  f.PortEdit.text = std::to_string(env->smtpPort());
  f.smtpAuth.text = "smtpAuthNone";
  f.ToEdit.text = env->user("bob").address;
  f.MsgMemo.Lines = {"x"};
  sendAndWait(w);
  EXPECT_EQ(w.dialogs.messages.size(), 1u);
}

}  // namespace
}  // namespace pp::mailplay
