// The receive window's manual POP3 buttons, "Get All" and "&Next" against
// the real Dovecot the test scripts start; and "Get All" against a server
// that hands out hostile message ids.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pp/mailplay/receive_window.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/net/base64.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"
#include "server_choices.h"
#include "receive_test_mails.h"
#include "receiver_mailbox.h"

namespace pp::mailplay {
namespace {

using namespace net::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The greeting and the login "u" / "p", for a peer's script to go on from.
ScriptedPeer& takesTheLogin(ScriptedPeer& peer) {
  return peer.send("+OK ready\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS p").send("+OK\r\n");
}

struct Window {
  explicit Window(const std::string& ini) : form(loop, dialogs, ini), startup(loop, dialogs, ini) {
    form.StartupWindow = &startup;
    form.MessageForm = &message;
    form.onStatus = [this](const std::string& s) { label14 = s; };
  }
  bool logHas(const std::string& text) const {
    for (const auto& l : form.DisplayMemo.Lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t requestsDone() const {
    std::size_t n = 0;
    for (const auto& l : form.DisplayMemo.Lines) n += l.rfind("Request Done", 0) == 0;
    return n;
  }
  // Presses a button and runs the loop until its request has completed.
  void press(const std::function<void()>& click) {
    const std::size_t before = requestsDone();
    click();
    loop.runUntil([&] { return requestsDone() > before; }, 10s);
  }
  // Opens the connection to a peer that takes the login "u" / "p".
  void logInTo(const ScriptedPeer& peer) {
    form.HostEdit.text = "127.0.0.1";
    form.PortEdit.text = std::to_string(peer.port());
    form.UserNameEdit.text = "u";
    form.PassWordEdit.text = "p";
    press([&] { form.OpenButtonClick(); });
  }
  // Runs until the log says `text`.
  bool waitFor(const std::string& text) {
    return loop.runUntil([&] { return logHas(text); }, 20s);
  }

  PollLoop loop;
  HeadlessDialogs dialogs;
  TPOP3ExcercizerForm form;
  TPOP3ExcercizerForm startup;
  files::TMessageForm message;
  std::string label14;
};

class ReceiveWindowDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_MAIL_SERVERS();
    mailbox_.emplace();
    ASSERT_TRUE(mailbox_->writeSettings(config_.path(kReceiveIniName), mailbox_->password(), saved_.root()));
  }

  pp::test::TempDir config_{"rcv-config"};
  pp::test::TempDir saved_{"rcv-saved"};
  std::optional<testmails::ReceiverMailbox> mailbox_;
};

TEST_F(ReceiveWindowDovecot, EveryButtonThroughOneSession) {
  mailbox_->put("From: erin@chess.test\nTo: dave@chess.test\nSubject: eins\n\nerste Zeile\n");
  mailbox_->put("From: erin@chess.test\nTo: dave@chess.test\nSubject: zwei\n\nzweite Zeile\n");
  Window w(config_.path(kReceiveIniName));
  auto& f = w.form;
  EXPECT_EQ(f.HostEdit.text, "127.0.0.1") << "the settings come from MAILRCV.INI";
  EXPECT_EQ(f.UserNameEdit.text, testmails::kReceiver);

  // Before any connection the client refuses, and the window says so.
  f.StatButtonClick();
  EXPECT_EQ(f.InfoLabel.caption, "Stat failed (-ERR STAT command invalid now)");
  EXPECT_EQ(w.label14, f.InfoLabel.caption);
  f.MsgNumEdit.text = "zwei";
  EXPECT_THROW(f.ListButtonClick(), std::invalid_argument);
  f.MsgNumEdit.text = "1";

  struct Step {
    const char* what;
    void (TPOP3ExcercizerForm::*click)();
    const char* msgNum;
    std::string info;  // InfoLabel after the reply
    std::string logged;  // a line the log shows then
  };
  const std::string s1 = "List ok, 1 message ";
  const Step steps[] = {
      {"connect", &TPOP3ExcercizerForm::ConnectButtonClick, "1", "Connect ok", "Request Done Rq=0 Error=0"},
      {"user", &TPOP3ExcercizerForm::UserButtonClick, "1", "User ok", "> USER dave"},
      {"pass", &TPOP3ExcercizerForm::PassButtonClick, "1", "Pass ok", "> PASS ********"},
      {"stat", &TPOP3ExcercizerForm::StatButtonClick, "1", "Stat ok, 2 messages ", "Request Done Rq=5 Error=0"},
      {"list all", &TPOP3ExcercizerForm::ListAllButtonClick, "1", "List ok, 2 message ", "2 "},
      {"list one", &TPOP3ExcercizerForm::ListButtonClick, "1", s1, "Request Done Rq=6 Error=0"},
      {"uidl", &TPOP3ExcercizerForm::UidlButtonClick, "2", "Uidl ok", "Request Done Rq=13 Error=0"},
      {"top", &TPOP3ExcercizerForm::TopButtonClick, "1", "Top ok", "Subject: eins"},
      {"retr", &TPOP3ExcercizerForm::RetrButtonClick, "2", "Retr ok", "zweite Zeile"},
      {"noop", &TPOP3ExcercizerForm::NoopButtonClick, "1", "Noop ok", "Request Done Rq=10 Error=0"},
      {"last (unknown to Dovecot)", &TPOP3ExcercizerForm::LastButtonClick, "1", "Last = ", "Rq=11 Error=500"},
      {"delete", &TPOP3ExcercizerForm::DeleteButtonClick, "1", "Delete ok", "Request Done Rq=9 Error=0"},
      {"reset", &TPOP3ExcercizerForm::ResetButtonClick, "1", "Rset ok", "Request Done Rq=12 Error=0"},
      {"quit", &TPOP3ExcercizerForm::QuitButtonClick, "1", "Quit ok", "Request Done Rq=4 Error=0"},
      // The other two logins on a new connection.
      {"connect again", &TPOP3ExcercizerForm::ConnectButtonClick, "1", "Connect ok", "Request Done Rq=0 Error=0"},
      {"rpop (unknown to Dovecot)", &TPOP3ExcercizerForm::RpopButtonClick, "1", "Rpop ok", "Rq=3 Error=500"},
      {"apop", &TPOP3ExcercizerForm::ApopButtonClick, "1", "Apop ok", "Request Done Rq=14 Error=0"},
      {"stat after apop", &TPOP3ExcercizerForm::StatButtonClick, "1", "Stat ok, 2 messages ", "Rq=5 Error=0"},
      {"quit again", &TPOP3ExcercizerForm::QuitButtonClick, "1", "Quit ok", "Request Done Rq=4 Error=0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    f.MsgNumEdit.text = s.msgNum;
    w.press([&] { (f.*s.click)(); });
    EXPECT_EQ(f.InfoLabel.caption.rfind(s.info, 0), 0u) << f.InfoLabel.caption;
    EXPECT_TRUE(w.logHas(s.logged)) << s.logged;
    EXPECT_EQ(w.label14, f.InfoLabel.caption);
  }
  // An error reply brought up the start-up window; the password never shows.
  EXPECT_TRUE(w.startup.Visible);
  for (const auto& l : f.DisplayMemo.Lines) EXPECT_EQ(l.find(mailbox_->password()), std::string::npos) << l;
  // RSET undid the delete: both mails are still there.
  EXPECT_EQ(mailbox_->onServer(), 2u);
}

// "Verbindung testen" over TLS: one line of what worked, nothing fetched or
// deleted; the settings file keeps the security and loses the password.
TEST_F(ReceiveWindowDovecot, ConnectionTestOverTlsLeavesTheMailboxAlone) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  mailbox_->put("From: erin@chess.test\nSubject: bleibt\n\nda\n");
  {
    IniFile ini(config_.path(kReceiveIniName));
    ini.writeString("Data", "Security", "SSL/TLS");
    ini.writeString("Data", "Port", std::to_string(env.tls().pop3sPort));
    ini.writeString("Data", "CAFile", env.tls().caFile);
    ASSERT_TRUE(ini.save());
  }
  Window w(config_.path(kReceiveIniName));
  auto& f = w.form;
  EXPECT_EQ(f.Verschluesselung.text, "SSL/TLS");
  EXPECT_EQ(f.PassWordEdit.text, mailbox_->password());
  EXPECT_FALSE(IniFile(config_.path(kReceiveIniName)).valueExists("Data", "Password"));

  f.VerbindungTestenClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.testing(); }, 20s));
  EXPECT_EQ(f.InfoLabel.caption.rfind("Verbindung testen: Verbindung ok, verschlüsselt (TLSv1.", 0), 0u)
      << f.InfoLabel.caption;
  EXPECT_NE(f.InfoLabel.caption.find("Anmeldung ok"), std::string::npos) << f.InfoLabel.caption;
  EXPECT_FALSE(w.logHas("> RETR"));
  EXPECT_FALSE(w.logHas("> DELE"));
  EXPECT_EQ(mailbox_->onServer(), 1u);

  // The same test where the certificate is not trusted says so, and no login goes out.
  f.CaFile.clear();
  f.DisplayMemo.Clear();
  f.VerbindungTestenClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.testing(); }, 20s));
  EXPECT_NE(f.InfoLabel.caption.find("keiner vertrauenswürdigen Zertifizierungsstelle"), std::string::npos)
      << f.InfoLabel.caption;
  EXPECT_FALSE(w.logHas("> PASS"));

  f.Close();
  const IniFile after(config_.path(kReceiveIniName));
  EXPECT_EQ(after.readString("Data", "Security", ""), "SSL/TLS");
  EXPECT_FALSE(after.valueExists("Data", "Password"));
  EXPECT_EQ(readWholeFile(config_.path(kReceiveIniName), 1 << 20).bytes.find(mailbox_->password()),
            std::string::npos);
}

TEST(ReceiveWindowSettings, ThePortFollowsTheSecurityWhenItHeldAUsualOne) {
  pp::test::TempDir dir("rcv-port");
  PollLoop loop;
  HeadlessDialogs dialogs;
  TPOP3ExcercizerForm f(loop, dialogs, dir.path(kReceiveIniName));
  const test::PortCase cases[] = {
      {"", "SSL/TLS", "995"},     {"110", "SSL/TLS", "995"},  {"995", "STARTTLS", "110"},
      {"pop3", "keine", "110"},   {"1995", "SSL/TLS", "1995"},
  };
  test::expectPortFollowsSecurity(f, cases);
  test::expectPresetFillsIn(f, "GMX", {"pop.gmx.net", "995", "SSL/TLS"});
  EXPECT_NE(f.InfoLabel.caption.find("POP3"), std::string::npos) << f.InfoLabel.caption;
}

// A login over a plain connection to another machine waits for a yes; a no
// leaves the client unconnected (not even the name is looked up). The answer
// holds for the run: the receipt makes a window afresh every time, and must
// not ask again each minute.
TEST(ReceiveWindowSettings, APlainLoginToAnotherMachineAsksOncePerRun) {
  pp::test::TempDir dir("rcv-plain");
  PollLoop loop;
  HeadlessDialogs dialogs;
  dialogs.messageAnswers = {MsgResult::No};
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    TPOP3ExcercizerForm f(loop, dialogs, dir.path(kReceiveIniName));
    f.HostEdit.text = "pop.refused.invalid";
    f.Verschluesselung.text = "keine";
    f.UserNameEdit.text = "carol";
    f.PassWordEdit.text = "geheim";
    f.OpenButtonClick();
    EXPECT_NE(f.InfoLabel.caption.find("keine unverschlüsselte Anmeldung bei pop.refused.invalid"), std::string::npos)
        << f.InfoLabel.caption;
    f.VerbindungTestenClick();
    EXPECT_EQ(f.InfoLabel.caption.rfind("Verbindung testen: keine unverschlüsselte Anmeldung", 0), 0u)
        << f.InfoLabel.caption;
    EXPECT_FALSE(f.POP3Client.Connected());
    EXPECT_EQ(f.POP3Client.State(), 0);
    for (const auto& l : f.DisplayMemo.Lines) EXPECT_EQ(l.find("geheim"), std::string::npos) << l;
    // Connecting without a login asks nothing.
    f.HostEdit.text = "127.0.0.1";
    f.PortEdit.text = "1";
    f.ConnectButtonClick();
    f.POP3Client.Abort();
    loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("nicht verschlüsselt"), std::string::npos);
}

// A settings file that could not be read is kept, and said so once a run,
// not at every automatic receipt's close.
TEST(ReceiveWindowSettings, AnUnreadableSettingsFileIsKeptAndToldOnce) {
  pp::test::TempDir dir("rcv-unreadable");
  const std::string ini = dir.path(kReceiveIniName);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  PollLoop loop;
  HeadlessDialogs dialogs;
  for (int window = 0; window < 3; ++window) {
    TPOP3ExcercizerForm f(loop, dialogs, ini);
    f.HostEdit.text = "pop.example.org";
    f.FormCloseQuery();
  }
  EXPECT_TRUE(fs::is_fifo(ini));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("nicht gespeichert"), std::string::npos) << dialogs.messages[0].text;
}

TEST_F(ReceiveWindowDovecot, GetAllSavesEachMailOnceAndNextShowsTheFollowingOne) {
  mailbox_->put("From: erin@chess.test\nSubject: a\n\nalpha\n");
  mailbox_->put("From: erin@chess.test\nSubject: b\n\nbeta\n");
  Window w(config_.path(kReceiveIniName));
  auto& f = w.form;
  w.press([&] { f.OpenButtonClick(); });
  ASSERT_EQ(f.POP3Client.ProtocolState(), net::TPop3ProtocolState::pop3Transaction);

  f.GetAllButtonClick();
  ASSERT_TRUE(w.waitFor("Finished"));
  EXPECT_TRUE(w.logHas("Message 1")) << "each mail is announced";
  const std::set<std::string> first = pp::test::namesIn(saved_.root());
  ASSERT_EQ(first.size(), 2u);
  for (const auto& name : first) {
    EXPECT_EQ(name.rfind("Msg ", 0), 0u) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  f.DisplayMemo.Clear();
  f.GetAllButtonClick();
  ASSERT_TRUE(w.waitFor("Finished"));
  EXPECT_TRUE(w.logHas("Message 1 already here"));
  EXPECT_TRUE(w.logHas("Message 2 already here"));
  EXPECT_EQ(pp::test::namesIn(saved_.root()), first);
  EXPECT_EQ(mailbox_->onServer(), 2u) << "Get All deletes nothing";

  f.MsgNumEdit.text = "2";
  f.NextButtonClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return f.MsgNumEdit.text == "3"; }, 10s));
  EXPECT_TRUE(w.message.Visible);
  EXPECT_EQ(w.message.Caption, "Message 2");
  const auto& lines = w.message.DisplayMemo.Lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "beta"), lines.end());
  w.press([&] { f.QuitButtonClick(); });
}

// A receipt reads headers only: a large ordinary mail is never fetched.
TEST_F(ReceiveWindowDovecot, AReceiptLooksAtHeadersOnly) {
  mailbox_->put("From: erin@chess.test\nSubject: Urlaubsbilder\n\n" + std::string(3u << 20, 'x') + "\n");
  Window w(config_.path(kReceiveIniName));
  auto& f = w.form;
  f.startReceipt({});
  f.Timer1.setInterval(5);
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.receiptRunning(); }, 20s));
  EXPECT_EQ(f.result().end, ReceiptResult::End::NoMoveMail);
  EXPECT_TRUE(w.logHas("> TOP 1 0"));
  EXPECT_FALSE(w.logHas("> RETR"));
  EXPECT_TRUE(w.logHas("Subject: Urlaubsbilder"));
  EXPECT_EQ(mailbox_->onServer(), 1u);
}

// A server without TOP: the header comes with RETR, and the move mail is
// taken all the same.
TEST(ReceiveWindowPeer, WithoutTopTheHeaderComesByRetr) {
  pp::test::TempDir root("rcv-notop");
  pp::test::WorkingDir cwd(root.root());
  const std::string mail = "From: alice@chess.test\r\nSubject: KALVORINS-EMAIL-SCHACH: B E2 - E4\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                           "Content-Type: application/octet-stream; name=\"x.kvz\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" +
                           net::base64Encode(testmails::kGame) + "\r\n--b--\r\n.\r\n";
  ScriptedPeer peer;
  takesTheLogin(peer)
      .expectLine("STAT").send("+OK 1 400\r\n")
      .expectLine("UIDL").send("+OK\r\n1 a1\r\n.\r\n")
      .expectLine("LIST").send("+OK\r\n1 400\r\n.\r\n")
      .expectLine("TOP 1 0").send("-ERR no such command\r\n")
      .expectLine("RETR 1").send("+OK\r\n" + mail)
      .expectLine("RETR 1").send("+OK\r\n" + mail)
      .expectLine("DELE 1").send("+OK\r\n")
      .expectLine("QUIT").send("+OK\r\n").close();
  peer.start();
  ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()),
                                              "u", "p"));
  Window w(root.path(kReceiveIniName));
  auto& f = w.form;
  f.startReceipt({});
  f.Timer1.setInterval(5);
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.receiptRunning(); }, 20s));
  EXPECT_TRUE(peer.waitDone(5s));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  EXPECT_EQ(f.result().end, ReceiptResult::End::Delivered);
  EXPECT_EQ(f.result().gameFileName, "alice@chess.test.kvz");
  EXPECT_EQ(pp::readWholeFile("alice@chess.test.kvz", 1 << 20).bytes, testmails::kGame);
}

// A server that answers "List All" without end: the window has no Abort, so
// closing it must end the request instead of leaving it to run unseen.
TEST(ReceiveWindowPeer, ClosingTheWindowEndsARequestThatNeverEnds) {
  pp::test::TempDir root("rcv-flood");
  ScriptedPeer peer;
  takesTheLogin(peer)
      .expectLine("LIST").send("+OK\r\n")
      .flood("1 100\r\n", std::size_t(1) << 36);
  peer.start();
  Window w(root.path(kReceiveIniName));
  auto& f = w.form;
  w.logInTo(peer);
  ASSERT_TRUE(f.POP3Client.Connected());
  f.ListAllButtonClick();
  ASSERT_TRUE(w.waitFor("1 100"));
  f.Close();
  EXPECT_TRUE(w.loop.runUntil([&] { return !f.POP3Client.Connected(); }, 5s)) << "the flood goes on unseen";
  peer.stop();
}

// A server whose message ids name paths: the files stay in MsgPath.
TEST(ReceiveWindowPeer, GetAllKeepsHostileIdsInsideItsFolder) {
  pp::test::TempDir root("rcv-peer");
  fs::create_directories(root.path("saved"));
  IniFile ini(root.path(kReceiveIniName));
  ini.writeString("Data", "MsgPath", root.path("saved"));
  ASSERT_TRUE(ini.save());
  ScriptedPeer peer;
  takesTheLogin(peer)
      .expectLine("STAT").send("+OK 2 20\r\n")
      .expectLine("UIDL 1").send("+OK 1 ../../escape\r\n")
      .expectLine("RETR 1").send("+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n")
      .expectLine("UIDL 2").send("+OK 2 \r\n")
      .expectLine("QUIT").send("+OK\r\n").close();
  peer.start();
  Window w(root.path(kReceiveIniName));
  auto& f = w.form;
  w.logInTo(peer);
  f.GetAllButtonClick();
  ASSERT_TRUE(w.waitFor("Finished"));
  EXPECT_TRUE(w.logHas("Message 2: the server gave no usable id, skipped"));
  w.press([&] { f.QuitButtonClick(); });
  EXPECT_TRUE(peer.waitDone(5s));
  EXPECT_TRUE(peer.failures().empty());
  EXPECT_EQ(pp::test::namesIn(root.path("saved")), (std::set<std::string>{"Msg ..%2F..%2Fescape.txt"}));
  EXPECT_EQ(pp::test::namesIn(root.root()), (std::set<std::string>{"saved", kReceiveIniName}));
}

}  // namespace
}  // namespace pp::mailplay
