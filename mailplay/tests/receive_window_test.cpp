// The receive window's manual POP3 buttons, "Get All" and "&Next" against
// the real Dovecot the test scripts start; and "Get All" against a server
// that hands out hostile message ids.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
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
#include "pp/testing/loop_drained.h"
#include "pp/testing/temp_dir.h"
#include "server_choices.h"
#include "receive_test_mails.h"
#include "receiver_mailbox.h"

namespace pp::mailplay {
namespace {

using namespace net::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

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
  pp::test::DrainedAtEnd drained{loop};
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
  for (const auto& l : f.DisplayMemo.Lines) EXPECT_THAT(l, Not(HasSubstr(mailbox_->password()))) << l;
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
  EXPECT_THAT(f.InfoLabel.caption, HasSubstr("Anmeldung ok"));
  EXPECT_FALSE(w.logHas("> RETR"));
  EXPECT_FALSE(w.logHas("> DELE"));
  EXPECT_EQ(mailbox_->onServer(), 1u);

  // The same test where the certificate is not trusted says so, and no login goes out.
  f.CaFile.clear();
  f.DisplayMemo.Clear();
  f.VerbindungTestenClick();
  ASSERT_TRUE(w.loop.runUntil([&] { return !f.testing(); }, 20s));
  EXPECT_THAT(f.InfoLabel.caption, HasSubstr("keiner vertrauenswürdigen Zertifizierungsstelle"))
      << f.InfoLabel.caption;
  EXPECT_FALSE(w.logHas("> PASS"));

  f.Close();
  const IniFile after(config_.path(kReceiveIniName));
  EXPECT_EQ(after.readString("Data", "Security", ""), "SSL/TLS");
  EXPECT_FALSE(after.valueExists("Data", "Password"));
  EXPECT_THAT(readWholeFile(config_.path(kReceiveIniName), 1 << 20).bytes, Not(HasSubstr(mailbox_->password())));
}

TEST(ReceiveWindowSettings, ThePortFollowsTheSecurityWhenItHeldAUsualOne) {
  pp::test::TempDir dir("rcv-port");
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  HeadlessDialogs dialogs;
  TPOP3ExcercizerForm f(loop, dialogs, dir.path(kReceiveIniName));
  const test::PortCase cases[] = {
      {"", "SSL/TLS", "995"},     {"110", "SSL/TLS", "995"},  {"995", "STARTTLS", "110"},
      {"pop3", "keine", "110"},   {"1995", "SSL/TLS", "1995"},
  };
  test::expectPortFollowsSecurity(f, cases);
  test::expectPresetFillsIn(f, "GMX", {"pop.gmx.net", "995", "SSL/TLS"});
  EXPECT_THAT(f.InfoLabel.caption, HasSubstr("POP3"));
}

// A login over a plain connection to another machine waits for a yes; a no
// leaves the client unconnected (not even the name is looked up). The answer
// holds for the run: the receipt makes a window afresh every time, and must
// not ask again each minute.
TEST(ReceiveWindowSettings, APlainLoginToAnotherMachineAsksOncePerRun) {
  pp::test::TempDir dir("rcv-plain");
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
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
    EXPECT_THAT(f.InfoLabel.caption, HasSubstr("keine unverschlüsselte Anmeldung bei pop.refused.invalid"))
        << f.InfoLabel.caption;
    f.VerbindungTestenClick();
    EXPECT_EQ(f.InfoLabel.caption.rfind("Verbindung testen: keine unverschlüsselte Anmeldung", 0), 0u)
        << f.InfoLabel.caption;
    EXPECT_FALSE(f.POP3Client.Connected());
    EXPECT_EQ(f.POP3Client.State(), 0);
    for (const auto& l : f.DisplayMemo.Lines) EXPECT_THAT(l, Not(HasSubstr("geheim"))) << l;
    // Connecting without a login asks nothing.
    f.HostEdit.text = "127.0.0.1";
    f.PortEdit.text = "1";
    f.ConnectButtonClick();
    f.POP3Client.Abort();
    loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_THAT(dialogs.messages[0].text, HasSubstr("nicht verschlüsselt"));
}

// A settings file that could not be read is kept, and said so once a run,
// not at every automatic receipt's close.
TEST(ReceiveWindowSettings, AnUnreadableSettingsFileIsKeptAndToldOnce) {
  pp::test::TempDir dir("rcv-unreadable");
  const std::string ini = dir.path(kReceiveIniName);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  HeadlessDialogs dialogs;
  for (int window = 0; window < 3; ++window) {
    TPOP3ExcercizerForm f(loop, dialogs, ini);
    f.HostEdit.text = "pop.example.org";
    f.FormCloseQuery();
  }
  EXPECT_TRUE(fs::is_fifo(ini));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_THAT(dialogs.messages[0].text, HasSubstr("nicht gespeichert"));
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
    EXPECT_THAT(name, Not(HasSubstr("/")));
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

// ---------------------------------------------------------------------------
// Received games against the player's game, and the journal that outlives
// the window.

// A game file with these moves, as the program saves it.
std::string gameOf(const std::vector<std::string>& moves) {
  std::string g;
  for (const auto& m : moves) g += m + "\r\n";
  return g + "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
}
const std::vector<std::string> kOne = {"B E2 - E4"};
const std::vector<std::string> kTwo = {"B E2 - E4", "B E7 - E5"};
const std::vector<std::string> kThree = {"B E2 - E4", "B E7 - E5", "S G1 - F3"};
const std::vector<std::string> kFour = {"B E2 - E4", "B E7 - E5", "S G1 - F3", "S B8 - C6"};
const std::vector<std::string> kOther = {"B E2 - E4", "B E7 - E5", "L F1 - C4"};

std::string moveMail(const std::vector<std::string>& moves, const std::string& subjectMove = "S G1 - F3") {
  testmails::MoveMail m;
  m.subject = "KALVORINS-EMAIL-SCHACH: " + subjectMove;
  m.attachments = {{"bob@chess.test.kvz", gameOf(moves)}};
  return testmails::compose(m);
}

// The header of a mail, as TOP n 0 hands it out.
std::string headerOf(const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n") + 4); }

// A peer that takes the login and offers one mail: its header for TOP,
// `retr` for RETR.
ScriptedPeer& offersOneMail(ScriptedPeer& peer, const std::string& top, const std::string& retr) {
  return takesTheLogin(peer)
      .expectLine("STAT").send("+OK 1 400\r\n")
      .expectLine("UIDL").send("+OK\r\n1 u1\r\n.\r\n")
      .expectLine("LIST").send("+OK\r\n1 400\r\n.\r\n")
      .expectLine("TOP 1 0").send("+OK\r\n" + headerOf(top) + ".\r\n")
      .expectLine("RETR 1").send("+OK\r\n" + retr + ".\r\n");
}

struct Receipt {
  ReceiptResult result;
  std::vector<std::string> log;
  std::size_t logged(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

// One receipt in a window of its own, as the main window makes one each
// time: only what is on disk is carried from one to the next.
Receipt receiveOnce(const std::string& ini, const ReceiptSetup& setup = {}, HeadlessDialogs* asked = nullptr) {
  Window w(ini);
  std::vector<std::string> log;
  w.form.onLog = [&](const std::string& l) { log.push_back(l); };
  w.form.startReceipt(setup);
  EXPECT_TRUE(w.loop.runUntil([&] { return !w.form.receiptRunning(); }, 30s)) << "the receipt did not end";
  if (asked) asked->messages = w.dialogs.messages;
  return {w.form.result(), std::move(log)};
}

std::string fitOf(const ReceiptResult& r) { return r.fit ? fitWords(*r.fit) : "none"; }

class ReceiptFitDovecot : public ReceiveWindowDovecot {
 protected:
  pp::test::TempDir work_{"rcv-work"};
  pp::test::WorkingDir cwd_{work_.root()};
  std::string ini() const { return config_.path(kReceiveIniName); }
};

TEST_F(ReceiptFitDovecot, EveryKindOfFitIsTakenItsOwnWay) {
  const std::string mine = "alice@chess.test.kvz";
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> file;   // the player's "<sender>.kvz"
    std::optional<std::vector<std::string>> board;  // the board's game with alice
    std::vector<std::string> received;
    ReceiptResult::End end;
    std::string fit;
    std::vector<std::string> fileAfter;  // "<sender>.kvz" after the receipt
  } cases[] = {
      {"no game yet", {}, {}, kThree, ReceiptResult::End::Delivered, "continues 3", kThree},
      {"the next move", kTwo, {}, kThree, ReceiptResult::End::Delivered, "continues 1", kThree},
      {"a duplicate", kThree, {}, kThree, ReceiptResult::End::NoMoveMail, "same", kThree},
      {"an old copy never received", kFour, {}, kTwo, ReceiptResult::End::Held, "older 2", kFour},
      {"another game", kThree, {}, kOther, ReceiptResult::End::Held, "diverges 3", kThree},
      {"the board's game counts, not the file", kOne, kFour, kThree, ReceiptResult::End::Held, "older 1", kOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox_->empty();
    for (const auto& name : pp::test::namesIn(work_.root())) std::filesystem::remove(work_.path(name));
    std::filesystem::remove(config_.path(kReceiptJournalName));
    if (c.file) {
      ASSERT_TRUE(writeFileAtomic(mine, gameOf(*c.file)).ok);
    }
    mailbox_->put(moveMail(c.received, "D D1 - H5"));
    ReceiptSetup setup;
    if (c.board) {
      setup.opponent = "alice@chess.test";
      setup.boardGame = *c.board;
    }
    const Receipt r = receiveOnce(ini(), setup);
    EXPECT_EQ(r.result.end, c.end);
    EXPECT_EQ(fitOf(r.result), c.fit);
    EXPECT_EQ(readWholeFile(mine, 1 << 20).bytes, gameOf(c.fileAfter)) << "the player's file";
    EXPECT_EQ(mailbox_->onServer(), 0u) << "the mail is done with";
    if (c.end == ReceiptResult::End::Held) {
      ASSERT_FALSE(r.result.keptFileName.empty());
      EXPECT_NE(r.result.keptFileName, mine);
      EXPECT_EQ(readWholeFile(r.result.keptFileName, 1 << 20).bytes, gameOf(c.received)) << "kept beside";
    } else {
      EXPECT_EQ(r.result.keptFileName, "");
    }
    if (c.end == ReceiptResult::End::Delivered) {
      EXPECT_EQ(r.result.moveText, " " + c.received.back()) << "the game's last move, not the subject's";
    }
  }
}

// The server keeps a move mail whose deletion was not committed (a kill or a
// cut line before QUIT's "+OK"); the player has answered meanwhile. After a
// restart the copy is known from the journal and only deleted.
TEST_F(ReceiptFitDovecot, ACopyTheServerKeptIsDroppedAfterARestart) {
  mailbox_->put(moveMail(kThree));
  ASSERT_EQ(receiveOnce(ini()).result.end, ReceiptResult::End::Delivered);
  EXPECT_TRUE(std::filesystem::exists(config_.path(kReceiptJournalName))) << "the journal sits beside MAILRCV.INI";
  ASSERT_TRUE(writeFileAtomic("alice@chess.test.kvz", gameOf(kFour)).ok);  // the player's reply
  mailbox_->put(moveMail(kThree));  // the copy the server kept
  const Receipt r = receiveOnce(ini());
  EXPECT_EQ(r.result.end, ReceiptResult::End::NoMoveMail);
  EXPECT_EQ(fitOf(r.result), "older 1");
  EXPECT_TRUE(r.result.notices.empty()) << "dropped without a word";
  EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 20).bytes, gameOf(kFour));
  // Nothing kept beside the game; the games' index is the receipt's own.
  EXPECT_EQ(pp::test::namesIn(work_.root()),
            (std::set<std::string>{"alice@chess.test.kvz", "alice@chess.test.txt", kIndexFile}));
  EXPECT_EQ(mailbox_->onServer(), 0u);
}

// Several games with one opponent: each mail goes to its game's file by the
// game id, the board's game is judged only against a mail of that game, a
// new id makes a new file, and a mail without an id is the address's plain
// game as before. The index learns each game's id and the mail's Message-ID.
TEST_F(ReceiptFitDovecot, EachGameWithOneOpponentGetsItsOwnMoves) {
  const std::string idA(32, 'a'), idB(32, 'b'), idC(32, 'c');
  const std::string fileA = "alice@chess.test.kvz", fileB = "alice@chess.test.kvz-2.kvz";
  const std::vector<std::string> kQueen = {"B D2 - D4"}, kQueens = {"B D2 - D4", "B D7 - D5"};
  ASSERT_TRUE(writeFileAtomic(fileA, gameOf(kTwo)).ok);
  ASSERT_TRUE(writeFileAtomic(fileB, gameOf(kQueen)).ok);
  {
    IndexLoad games = loadGamesIndex(".");
    ASSERT_NE(games.index.byFile(fileA), nullptr);
    ASSERT_NE(games.index.byFile(fileB), nullptr);
    games.index.byFile(fileA)->id = idA;
    games.index.byFile(fileB)->id = idB;
    ASSERT_TRUE(saveGamesIndex(".", games.index));
  }
  struct Case {
    const char* what;
    std::string from;
    std::string id;  // empty: a mail without the header
    std::vector<std::string> moves;
    std::string file;  // where it lands
    std::string fit;
    bool newGame;
  } cases[] = {
      {"the other game while the first is on the board", "alice@chess.test (Alice)", idB, kQueens, fileB,
       "continues 1", false},
      {"the board's game", "alice@chess.test (Alice)", idA, kThree, fileA, "continues 1", false},
      {"a third game from the same opponent", "alice@chess.test (Alice)", idC, kOne, "alice@chess.test.kvz-3.kvz",
       "continues 1", true},
      {"a mail without an id is the address's plain game", "alice@chess.test (Alice)", "", kFour, fileA,
       "continues 1", false},
      {"another sender's mail with a known id is not that game", "carol@chess.test (Carol)", idB, kOne,
       "carol@chess.test.kvz", "continues 1", true},
  };
  int mailNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> before;
    for (const auto& name : pp::test::namesIn(work_.root()))
      if (name.ends_with(".kvz")) before[name] = readWholeFile(name, 1 << 20).bytes;
    testmails::MoveMail m;
    m.headerFrom = c.from;
    m.subject = "KALVORINS-EMAIL-SCHACH: " + c.moves.back();
    const std::string messageId = "<m" + std::to_string(++mailNo) + "@chess.test>";
    m.extraHeader = "Message-ID: " + messageId + "\r\nDate: Mon, 4 Jan 2027 23:30:00 +0100\r\n";
    if (!c.id.empty()) m.extraHeader += std::string(kGameHeader) + ": " + c.id + "\r\n";
    m.attachments = {{"bob@chess.test.kvz", gameOf(c.moves)}};
    mailbox_->put(testmails::compose(m));
    ReceiptSetup setup;
    setup.opponent = "alice@chess.test";
    setup.boardGame = gameMoveLines(readWholeFile(fileA, 1 << 20).bytes);
    setup.boardFile = fileA;
    if (c.from.starts_with("carol")) setup = {};
    const Receipt r = receiveOnce(ini(), setup);
    EXPECT_EQ(r.result.end, ReceiptResult::End::Delivered);
    EXPECT_EQ(r.result.gameFileName, c.file);
    EXPECT_EQ(fitOf(r.result), c.fit);
    EXPECT_EQ(r.result.newGame, c.newGame);
    EXPECT_EQ(readWholeFile(c.file, 1 << 20).bytes, gameOf(c.moves));
    for (const auto& [name, bytes] : before)
      if (name != c.file) {
        EXPECT_EQ(readWholeFile(name, 1 << 20).bytes, bytes) << name << " untouched";
      }
    IndexLoad games = loadGamesIndex(".");
    const GameEntry* g = games.index.byFile(c.file);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(r.result.gameId, g->id);
    // A game of its own for carol, under the id it came with.
    if (!c.id.empty()) {
      EXPECT_EQ(g->id, c.id);
    }
    ASSERT_FALSE(g->messageIds.empty());
    EXPECT_EQ(g->messageIds.back(), messageId);
    EXPECT_EQ(g->lastMoveDay, dayFromCivil(2027, 1, 4)) << "the sender's day";
    EXPECT_FALSE(g->lastMoveMine);
    EXPECT_EQ(g->playerWhite, c.moves.size() % 2 == 0) << "the player has the colour the sender has not";
    EXPECT_EQ(mailbox_->onServer(), 0u);
  }
}

// Move-marked mails without a game once cost every receipt two requests
// each, for ever. Each is looked at once; later receipts pass them by.
TEST_F(ReceiptFitDovecot, MailsWithoutAMoveAreLookedAtOnce) {
  testmails::MoveMail bare;
  bare.attachments.clear();
  for (int i = 0; i < 30; ++i) mailbox_->put(testmails::compose(bare));
  for (int i = 0; i < 5; ++i) mailbox_->put(testmails::plainMail("spam@chess.test", "Angebot", "Text\r\n"));
  const Receipt first = receiveOnce(ini());
  EXPECT_EQ(first.result.end, ReceiptResult::End::NoMoveMail);
  EXPECT_EQ(first.logged("> TOP "), 35u);
  EXPECT_EQ(first.logged("> RETR "), 30u);
  const Receipt second = receiveOnce(ini());
  EXPECT_EQ(second.result.end, ReceiptResult::End::NoMoveMail);
  EXPECT_EQ(second.logged("> TOP "), 0u) << "no request on a mail looked at before";
  EXPECT_EQ(second.logged("> RETR "), 0u);
  EXPECT_EQ(second.logged("> UIDL"), 1u) << "one listing";
  mailbox_->put(moveMail(kThree));
  const Receipt third = receiveOnce(ini());
  EXPECT_EQ(third.result.end, ReceiptResult::End::Delivered);
  EXPECT_EQ(third.logged("> TOP "), 1u);
  EXPECT_EQ(mailbox_->onServer(), 35u) << "what is no move stays on the server";
}

// A server that hands out another mail for RETR than the header it showed
// for TOP: the question about strangers must not be skipped.
TEST(ReceiptPeer, AMailSwappedBetweenTopAndRetrIsNotTaken) {
  pp::test::TempDir root("rcv-swap");
  pp::test::WorkingDir cwd(root.root());
  const std::string alice = moveMail(kThree);
  testmails::MoveMail m;
  m.headerFrom = "mallory@chess.test";
  const std::string mallory = testmails::compose(m);
  ScriptedPeer peer;
  offersOneMail(peer, alice, mallory).expectLine("QUIT").send("+OK\r\n").close();
  peer.start();
  ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()),
                                              "u", "p"));
  ReceiptSetup setup;
  setup.opponent = "alice@chess.test";
  setup.boardGame = kTwo;
  HeadlessDialogs asked;
  const Receipt r = receiveOnce(root.path(kReceiveIniName), setup, &asked);
  EXPECT_TRUE(peer.waitDone(5s));
  EXPECT_TRUE(peer.failures().empty()) << peer.failures().front();
  EXPECT_FALSE(r.result.delivered);
  ASSERT_EQ(r.result.notices.size(), 1u);
  EXPECT_EQ(r.result.notices[0].kind, ReceiptNotice::Kind::HeaderChanged);
  EXPECT_EQ(r.result.notices[0].detail, "mallory@chess.test");
  EXPECT_TRUE(asked.messages.empty());
  EXPECT_EQ(pp::test::namesIn(root.root()), (std::set<std::string>{kReceiveIniName})) << "nothing written";
}

// A deletion the server never committed: QUIT refused, or the line cut
// after DELE. The move is delivered and the receipt says the mail may come
// again; when it does, after a restart, it is only deleted.
TEST(ReceiptPeer, ADeletionNotCommittedIsToldAndTheCopyDroppedNextTime) {
  const std::string mail = moveMail(kThree);
  auto upToRetr = [&](ScriptedPeer& peer) -> ScriptedPeer& { return offersOneMail(peer, mail, mail); };
  const struct {
    const char* what;
    std::function<void(ScriptedPeer&)> end;
  } cases[] = {
      {"QUIT answered -ERR",
       [](ScriptedPeer& p) { p.expectLine("DELE 1").send("+OK\r\n").expectLine("QUIT").send("-ERR no\r\n").close(); }},
      {"the line cut after DELE", [](ScriptedPeer& p) { p.expectLine("DELE 1").send("+OK\r\n").close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pp::test::TempDir root("rcv-uncommitted");
    pp::test::WorkingDir cwd(root.root());
    const std::string ini = root.path(kReceiveIniName);
    {
      ScriptedPeer peer;
      c.end(upToRetr(peer));
      peer.start();
      ASSERT_TRUE(testmails::writeReceiveSettings(ini, "127.0.0.1", std::to_string(peer.port()), "u", "p"));
      const Receipt r = receiveOnce(ini);
      EXPECT_TRUE(peer.waitDone(5s));
      EXPECT_EQ(r.result.end, ReceiptResult::End::Delivered);
      ASSERT_EQ(r.result.notices.size(), 1u);
      EXPECT_EQ(r.result.notices[0].kind, ReceiptNotice::Kind::DeleteFailed);
    }
    ASSERT_TRUE(writeFileAtomic("alice@chess.test.kvz", gameOf(kFour)).ok);  // the player's reply
    ScriptedPeer again;
    upToRetr(again).expectLine("DELE 1").send("+OK\r\n").expectLine("QUIT").send("+OK\r\n").close();
    again.start();
    ASSERT_TRUE(testmails::writeReceiveSettings(ini, "127.0.0.1", std::to_string(again.port()), "u", "p"));
    const Receipt r = receiveOnce(ini);
    EXPECT_TRUE(again.waitDone(5s));
    EXPECT_TRUE(again.failures().empty()) << again.failures().front();
    EXPECT_EQ(r.result.end, ReceiptResult::End::NoMoveMail);
    EXPECT_TRUE(r.result.notices.empty());
    EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 20).bytes, gameOf(kFour)) << "the reply stays";
  }
}

// A journal that cannot be read or written is told in the log and stops
// nothing: the move is taken all the same.
TEST(ReceiptPeer, AJournalThatCannotBeUsedStopsNoReceipt) {
  pp::test::TempDir root("rcv-nojournal");
  pp::test::WorkingDir cwd(root.root());
  std::filesystem::create_directory(root.path("journal"));  // a folder where the file should be
  const std::string mail = moveMail(kThree);
  ScriptedPeer peer;
  offersOneMail(peer, mail, mail).expectLine("DELE 1").send("+OK\r\n").expectLine("QUIT").send("+OK\r\n").close();
  peer.start();
  ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()),
                                              "u", "p"));
  ReceiptSetup setup;
  setup.journalPath = root.path("journal");
  const Receipt r = receiveOnce(root.path(kReceiveIniName), setup);
  EXPECT_TRUE(peer.waitDone(5s));
  EXPECT_EQ(r.result.end, ReceiptResult::End::Delivered);
  EXPECT_EQ(readWholeFile("alice@chess.test.kvz", 1 << 20).bytes, gameOf(kThree));
  EXPECT_GE(r.logged("Journal " + root.path("journal") + ": "), 2u) << "its read and its write are told";
  EXPECT_TRUE(std::filesystem::is_directory(root.path("journal")));
}

// The status line hears plain German from a receipt; the protocol's words
// stay in the log.
TEST(ReceiptPeer, TheStatusLineSaysWhatHappensInPlainWords) {
  const struct {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    std::string last;  // the last status
  } cases[] = {
      {"no move", [](ScriptedPeer& p) {
         takesTheLogin(p).expectLine("STAT").send("+OK 0 0\r\n").expectLine("QUIT").send("+OK\r\n").close();
       }, "Kein neuer Zug"},
      {"a refused password", [](ScriptedPeer& p) {
         p.send("+OK ready\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS p")
             .send("-ERR [AUTH] Authentication failed.\r\n").waitForClose();
       }, "Anmeldung bei 127.0.0.1 abgelehnt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pp::test::TempDir root("rcv-words");
    pp::test::WorkingDir cwd(root.root());
    ScriptedPeer peer;
    c.script(peer);
    peer.start();
    ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()),
                                                "u", "p"));
    Window w(root.path(kReceiveIniName));
    std::vector<std::string> said;
    w.form.onStatus = [&](const std::string& s) { said.push_back(s); };
    w.form.startReceipt({});
    ASSERT_TRUE(w.loop.runUntil([&] { return !w.form.receiptRunning(); }, 20s));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "Verbinde mit 127.0.0.1 …");
    EXPECT_EQ(said.back(), c.last);
    for (const auto& s : said)
      for (const char* word : {" ok", "failed", "Winsock", "-ERR", "Stat", "List", "500"})
        EXPECT_THAT(s, Not(HasSubstr(word)));
    peer.stop();
  }
  // A server that is not there.
  pp::test::TempDir root("rcv-nobody");
  ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", "1", "u", "p"));
  Window w(root.path(kReceiveIniName));
  std::string last;
  w.form.onStatus = [&](const std::string& s) { last = s; };
  w.form.startReceipt({});
  ASSERT_TRUE(w.loop.runUntil([&] { return !w.form.receiptRunning(); }, 20s));
  EXPECT_EQ(last, "Keine Verbindung zu 127.0.0.1: Verbindung abgelehnt");
  EXPECT_EQ(w.form.result().end, ReceiptResult::End::Failed);
}

// The steps go as the replies come, not one a second: with Timer1 left at
// its second, a receipt of a move ends within a few of its ticks.
TEST(ReceiptPeer, TheStepsGoAsTheRepliesCome) {
  pp::test::TempDir root("rcv-pace");
  pp::test::WorkingDir cwd(root.root());
  const std::string mail = moveMail(kThree);
  ScriptedPeer peer;
  offersOneMail(peer, mail, mail)
      .expectLine("DELE 1").send("+OK\r\n")
      .expectLine("QUIT").send("+OK\r\n").close();
  peer.start();
  ASSERT_TRUE(testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()),
                                              "u", "p"));
  ManualClock clock;
  PollLoop loop(clock);
  const pp::test::DrainedAtEnd drained(loop);
  HeadlessDialogs dialogs;
  TPOP3ExcercizerForm f(loop, dialogs, root.path(kReceiveIniName));
  f.startReceipt({});
  // The clock stands still: only the replies move the receipt on.
  for (int i = 0; i < 2000 && f.receiptRunning(); ++i) loop.runOnce(5ms);
  EXPECT_FALSE(f.receiptRunning()) << "the receipt waited for Timer1";
  EXPECT_EQ(f.result().end, ReceiptResult::End::Delivered);
  EXPECT_EQ(clock.now(), Millis{0});
  peer.stop();
}

}  // namespace
}  // namespace pp::mailplay
