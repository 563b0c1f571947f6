// Mail receipts of the main window against the real Dovecot: a move mail
// is loaded, hostile and odd mails are told and left alone; and receipts
// that cannot finish end by themselves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "pp/app/schach_form.h"
#include "pp/game/fen.h"
#include "pp/files/file_io.h"
#include "pp/mailplay/games_index.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"
#include "receiver_mailbox.h"

namespace pp::app {
namespace {

using namespace net::testsupport;
using namespace mailplay::testmails;
using mailplay::ReceiptNotice;
using mailplay::ReceiptResult;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class Player {
 public:
  Player(EventLoop& loop, const fs::path& root) : root_(root) {
    fs::create_directories(root / "work");
    fs::create_directories(root / "config");
    cwd_.emplace(root / "work");
    form = std::make_unique<TSchach_Form>(loop, dialogs, (root / "config" / "settings.conf").string());
    form->FormCreate();
    form->FormShow({});
  }
  void settings(const std::string& host, std::uint16_t port, const std::string& user, const std::string& pw) {
    ASSERT_TRUE(writeReceiveSettings(form->receiveIniPath(), host, std::to_string(port), user, pw));
  }
  std::string board() const { return game::positionFen(form->state()); }
  void move(game::Square from, game::Square to) {
    form->game().clickSquare(from);
    form->game().clickSquare(to);
  }
  // Nothing outside the working folder but the settings.
  void expectNothingOutside() const {
    EXPECT_EQ(pp::test::namesIn(root_), (std::set<std::string>{"work", "config"}));
    for (const auto& f : pp::test::namesIn(root_ / "config"))
      EXPECT_TRUE(f == "settings.conf" || f == "MAILRCV.INI" || f == mailplay::kReceiptJournalName) << f;
  }

  HeadlessDialogs dialogs;
  std::unique_ptr<TSchach_Form> form;

 private:
  fs::path root_;
  std::optional<pp::test::WorkingDir> cwd_;
};

class ReceiptDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    PP_REQUIRE_MAIL_SERVERS();
    mailbox_.emplace();
  }
  // The player's receive settings log in to the receiver's mailbox.
  static void logIn(Player& p, const std::string& password = ReceiverMailbox::password()) {
    ASSERT_TRUE(ReceiverMailbox::writeSettings(p.form->receiveIniPath(), password));
  }
  // Moves of a second game with the board's opponent, and of a game with
  // another known opponent, go to their own files; the board keeps its game.
  void anotherGamesMoveGoesToItsFile(std::unique_ptr<Player> p);
  std::unique_ptr<Player> player(const std::string& name) {
    auto p = std::make_unique<Player>(loop_, fs::path(tmp_.root()) / name);
    logIn(*p);
    // The steps need not wait a second each here.
    p->form->onReceiptWindow = [](mailplay::TPOP3ExcercizerForm& w) { w.Timer1.setInterval(5); };
    return p;
  }
  const ReceiptResult& receive(Player& p) {
    p.form->BitBtn1Click();
    EXPECT_TRUE(loop_.runUntil([&] { return !p.form->receiptRunning(); }, 30s)) << "the receipt did not end";
    return p.form->lastReceipt();
  }

  PollLoop loop_;
  pp::test::DrainedAtEnd drained_{loop_};
  pp::test::TempDir tmp_{"receipt"};
  std::optional<ReceiverMailbox> mailbox_;
};

TEST_F(ReceiptDovecot, AMoveMailIsLoadedAndDeletedOrdinaryMailsStay) {
  mailbox_->put(plainMail("erin@chess.test", "Hallo", "nur Text\r\n"));
  mailbox_->put(compose({}));
  MoveMail later;
  later.subject = "KALVORINS-EMAIL-SCHACH: B E7 - E5";
  mailbox_->put(compose(later));
  auto p = player("b");
  // The status line while it runs: plain words, the protocol's stay in the log.
  std::vector<std::string> said;
  p->form->onChange = [&] {
    if (said.empty() || said.back() != p->form->Label14.caption) said.push_back(p->form->Label14.caption);
  };
  const ReceiptResult& r = receive(*p);
  ASSERT_EQ(r.end, ReceiptResult::End::Delivered) << p->form->Label14.caption;
  EXPECT_TRUE(r.notices.empty());
  EXPECT_NE(std::find(said.begin(), said.end(), "Verbinde mit 127.0.0.1 …"), said.end());
  for (const std::string& line : said) {
    for (const char* word : {" ok", "List", "Stat", "Retr", "+OK", "-ERR", "bytes"})
      EXPECT_THAT(line, Not(HasSubstr(word)));
  }
  auto& f = *p->form;
  EXPECT_EQ(f.state().ListBox1.items, (std::vector<std::string>{"S G1 - F3", "B E2 - E4"}));
  EXPECT_EQ(f.state().ListBox2.items, (std::vector<std::string>{"B E7 - E5"}));
  EXPECT_EQ(f.game().Label5.caption, "00:00:14");
  EXPECT_EQ(f.EmailGegnerEdit().text, "alice@chess.test");
  EXPECT_EQ(f.GegnerAdresse, "alice@chess.test");
  EXPECT_EQ(f.IchAdresse, "bob@chess.test");
  EXPECT_EQ(f.Edit3.text, "Alice");
  EXPECT_TRUE(f.game().CheckBox1.checked()) << "the receiver sees the board the other way round";
  EXPECT_EQ(f.files().LoadName, "alice@chess.test.kvz");
  EXPECT_EQ(f.Label14.caption, "Zug von Alice empfangen: S G1 - F3 – „Hallo Bob, dein Zug.“") << "with the greeting";
  EXPECT_EQ(p->dialogs.sounds, std::vector<std::string>{"Zug.wav"});
  ASSERT_EQ(p->dialogs.notifications.size(), 1u);
  EXPECT_EQ(p->dialogs.notifications[0].title, "Neuer Zug von Alice");
  EXPECT_EQ(p->dialogs.notifications[0].body, "S G1 - F3\nHallo Bob, dein Zug.");
  EXPECT_FALSE(f.startupReceiveWindow().Visible) << "a receipt that worked shows no window";
  EXPECT_EQ(files::readWholeFile("alice@chess.test.kvz").bytes, kGame) << "the game file alone";
  EXPECT_THAT(files::readWholeFile("alice@chess.test.txt").bytes, HasSubstr("Hallo Bob,"));
  p->expectNothingOutside();
  // The newest move mail went; the ordinary one and the earlier move stay.
  const auto left = mailbox_->mails();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_THAT(left[0].bytes, HasSubstr("Subject: Hallo"));
  EXPECT_THAT(left[1].bytes, HasSubstr("KALVORINS-EMAIL-SCHACH: S G1 - F3"));
}

// A crash at any moment of a delivery leaves the move in sight: the game
// of the next start is the received game's file before that file is
// written; a crash before the write fetches the mail again as a game that
// continues the file, one after it takes the mail that stayed as the same.
TEST_F(ReceiptDovecot, ACrashDuringADeliveryLeavesTheMoveInSight) {
  const std::string mail = compose({});
  const std::vector<std::string> received = {"S G1 - F3", "B E2 - E4"};
  mailbox_->put(mail);
  auto p = player("b");
  std::string loadNameAtDelivery;
  bool fileThere = true;
  p->form->onReceiptWindow = [&](mailplay::TPOP3ExcercizerForm& w) {
    w.Timer1.setInterval(5);
    auto delivering = w.onDelivering;
    w.onDelivering = [&, delivering](const std::string& file) {
      if (delivering) delivering(file);
      // What a program started after a crash here would open.
      TSchach_Form restarted(loop_, p->dialogs, p->form->settings().filePath());
      restarted.FormCreate();
      loadNameAtDelivery = restarted.files().LoadName;
      fileThere = fs::exists(file);
    };
  };
  ASSERT_TRUE(receive(*p).delivered);
  EXPECT_EQ(loadNameAtDelivery, "alice@chess.test.kvz");
  EXPECT_FALSE(fileThere) << "named before it is written";
  p.reset();
  const fs::path root = fs::path(tmp_.root()) / "b";
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "a crash after the file was written" : "a crash before it was written");
    if (!written) fs::remove(root / "work" / "alice@chess.test.kvz");
    mailbox_->put(mail);  // its deletion never happened
    Player again(loop_, root);
    logIn(again);
    again.form->onReceiptWindow = [](mailplay::TPOP3ExcercizerForm& w) { w.Timer1.setInterval(5); };
    EXPECT_EQ(again.form->files().LoadName, "alice@chess.test.kvz");
    EXPECT_EQ(again.form->state().ListBox1.items.size(), written ? 2u : 0u);
    const ReceiptResult& r = receive(again);
    EXPECT_EQ(r.delivered, !written);
    EXPECT_EQ(again.form->state().ListBox1.items, received);
    EXPECT_EQ(mailbox_->onServer(), 0u) << "done with either way";
  }
}

// The automatic receipt once ran while the send window was open: it wrote
// the opponent's game over the file about to be attached, and the mail went
// out with the subject of the player's move and a game without it. Through
// the real servers: the receipt waits, and the opponent gets the move.
TEST_F(ReceiptDovecot, AReceiptWaitsWhileAMoveIsBeingSent) {
  const MailEnv& env = ReceiverMailbox::env();
  const auto& alice = env.user("alice");
  net::testsupport::LockedEmptyMailbox aliceBox(env, alice.name);
  mailbox_->put(compose({}));  // alice's game, waiting for bob's receipt
  auto p = player("b");
  auto& f = *p->form;
  IniFile send(f.besideSettings("partiepost.ini"));
  send.writeString("Data", "HostName", env.smtpHost());
  send.writeString("Data", "Port", std::to_string(env.smtpPort()));
  send.writeString("Data", "AuthType", "smtpAuthNone");
  ASSERT_TRUE(send.save());
  f.sendIniPath = send.path();
  f.EmailGegnerEdit().text = alice.address;
  f.EmailMeineEdit.text = std::string(kReceiver) + "@" + env.domain();
  p->move({4, 2}, {4, 4});  // bob opens a game with alice: D2 - D4
  bool receivedMeanwhile = false;
  f.showSendWindow = [&](mailplay::TSmtpTestForm& w) {
    // The automatic receipt is due while the window is open.
    f.SpeedButton6Click();
    loop_.runUntil([] { return false; }, 1500ms);
    receivedMeanwhile = f.receiptRunning() || mailbox_->onServer() != 1;
    w.SendenClick();
    loop_.runUntil([&] { return !w.Visible || w.Senden.enabled; }, 20s);
  };
  f.BitBtn2Click();
  EXPECT_FALSE(receivedMeanwhile);
  const auto arrived = net::testsupport::waitForMail(env, alice.name, "KALVORINS-EMAIL-SCHACH: B D2 - D4");
  ASSERT_TRUE(arrived) << f.Label14.caption;
  const mailplay::DecodedMail d = mailplay::decodeMail(arrived->bytes);
  EXPECT_THAT(d.gameFile, ::testing::HasSubstr("B D2 - D4"));
  EXPECT_THAT(d.gameFile, ::testing::Not(::testing::HasSubstr("S G1 - F3")));
  f.SpeedButton5Click();
}

TEST_F(ReceiptDovecot, AReceiptWithoutMoveMailChangesNothing) {
  mailbox_->put(plainMail("erin@chess.test", "Hallo", "nur Text\r\n"));
  auto p = player("b");
  p->move({5, 2}, {5, 4});
  const std::string before = p->board();
  const std::string opponent = p->form->EmailGegnerEdit().text;
  const ReceiptResult& r = receive(*p);
  EXPECT_EQ(r.end, ReceiptResult::End::NoMoveMail);
  EXPECT_EQ(p->board(), before);
  EXPECT_EQ(p->form->EmailGegnerEdit().text, opponent);
  EXPECT_EQ(p->form->files().LoadName, "") << "the load name is not touched";
  EXPECT_TRUE(p->dialogs.sounds.empty());
  EXPECT_EQ(p->form->Label14.caption, "Kein neuer Zug auf dem Server");
  EXPECT_EQ(mailbox_->onServer(), 1u);
}

// Each odd mail lies on the server alone while a game with alice is running.
TEST_F(ReceiptDovecot, HostileAndOddMailsAreToldAndLeftAlone) {
  struct Case {
    const char* what;
    std::string mail;
    std::optional<MsgResult> answer;  // to the question about a stranger
    std::string told;                 // in Label14
    bool delivered = false;
  };
  auto built = [](void (*change)(MoveMail&)) {
    MoveMail m;
    change(m);
    return compose(m);
  };
  const Case cases[] = {
      {"a From with a path", built([](MoveMail& m) { m.headerFrom = "<../../pwn@chess.test>"; }), {},
       "taugt nicht als Dateiname"},
      {"a foreign sender, declined", built([](MoveMail& m) { m.headerFrom = "mallory@chess.test"; }), MsgResult::No,
       "Zug von mallory@chess.test nicht geladen"},
      {"a quoted move subject in the body",
       plainMail("alice@chess.test", "Re: Spiel", "> Subject: KALVORINS-EMAIL-SCHACH: D D1 - H5\r\n"), {},
       "Kein neuer Zug"},
      {"the marker in lower case", built([](MoveMail& m) { m.subject = "kalvorins-email-schach: D D1 - H5"; }), {},
       "Kein neuer Zug"},
      {"a 10 MB line", built([](MoveMail& m) { m.greeting = std::string(10u << 20, 'x') + "\r\n"; }), {},
       "zu groß"},
      {"broken base64", built([](MoveMail& m) { m.attachments[0].brokenBase64 = true; }), {},
       "kein lesbarer Spielstand"},
      {"no attachment", built([](MoveMail& m) { m.attachments.clear(); }), {}, "keinen Spielstand im Anhang"},
      {"a game whose moves break the rules",
       built([](MoveMail& m) { m.attachments[0].bytes = "B E2 - E5\r\nZeit wei\xDF: 00:00:01\r\nInvers: JA\r\n"; }),
       {}, "kein lesbarer Spielstand"},
      {"several attachments",
       built([](MoveMail& m) { m.attachments = {{"brett.gif", "GIF89a"}, {"a.kvz", kGame}, {"b.kvz", kGame}}; }),
       {}, "der erste wurde geladen", true},
      {"a foreign sender, accepted", built([](MoveMail& m) { m.headerFrom = "mallory@chess.test"; }),
       MsgResult::Yes, "Zug von mallory@chess.test empfangen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox_->empty();
    mailbox_->put(c.mail);
    auto p = player(std::string("p") + std::to_string(&c - cases));
    p->form->EmailGegnerEdit().text = "alice@chess.test";
    p->move({5, 2}, {5, 4});
    const std::string before = p->board();
    if (c.answer) p->dialogs.messageAnswers.push_back(*c.answer);
    const ReceiptResult& r = receive(*p);
    EXPECT_EQ(r.delivered, c.delivered);
    EXPECT_THAT(p->form->Label14.caption, HasSubstr(c.told));
    p->expectNothingOutside();
    if (c.answer) {
      ASSERT_FALSE(p->dialogs.messages.empty());
      EXPECT_EQ(p->dialogs.messages.back().icon, MsgIcon::Question);
    }
    if (c.delivered) {
      EXPECT_NE(p->board(), before);
      EXPECT_EQ(mailbox_->onServer(), 0u);
    } else {
      EXPECT_EQ(p->board(), before) << "the game is unchanged";
      EXPECT_EQ(p->form->EmailGegnerEdit().text, "alice@chess.test");
      EXPECT_TRUE(p->dialogs.sounds.empty());
      EXPECT_EQ(mailbox_->onServer(), 1u) << "the mail stays on the server";
      EXPECT_TRUE(pp::test::namesIn(fs::current_path()).empty()) << "nothing written";
    }
  }
}

TEST_F(ReceiptDovecot, AGameFileThatCannotBeWrittenIsShownAndNothingIsLoaded) {
  mailbox_->put(compose({}));
  auto p = player("b");
  fs::create_directory("alice@chess.test.kvz");  // a folder where the game file should go
  const std::string before = p->board();
  const ReceiptResult& r = receive(*p);
  EXPECT_FALSE(r.delivered);
  ASSERT_FALSE(p->dialogs.messages.empty());
  EXPECT_EQ(p->dialogs.messages.back().icon, MsgIcon::Error);
  EXPECT_THAT(p->dialogs.messages.back().text, HasSubstr("alice@chess.test.kvz"));
  EXPECT_THAT(p->form->Label14.caption, HasSubstr("Spielstand nicht gespeichert"))
      << p->form->Label14.caption;
  EXPECT_EQ(p->board(), before);
  EXPECT_TRUE(p->dialogs.sounds.empty());
  EXPECT_EQ(mailbox_->onServer(), 1u) << "the mail waits for the next receipt";
}

TEST_F(ReceiptDovecot, TheAutomaticReceiptRunsHiddenAndStopsWhenAMoveArrived) {
  mailbox_->put(compose({}));
  auto p = player("b");
  auto& f = *p->form;
  bool hidden = false;
  auto fast = f.onReceiptWindow;
  f.onReceiptWindow = [&](mailplay::TPOP3ExcercizerForm& w) {
    fast(w);
    hidden = !w.Visible;
  };
  f.SpeedButton6Click();
  EXPECT_TRUE(f.game().SpeedButton5.visible);
  ASSERT_TRUE(loop_.runUntil([&] { return f.lastReceipt().delivered && !f.receiptRunning(); }, 20s));
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(f.game().Timer4.enabled()) << "a move arrived: automatic receipt is off";
  EXPECT_TRUE(f.game().SpeedButton6.visible);
  EXPECT_FALSE(f.game().SpeedButton5.visible);
  EXPECT_EQ(f.state().ListBox1.items.size(), 2u);
}

TEST_F(ReceiptDovecot, ADeclinedStrangerIsNotAskedForAgainByTheAutomaticReceipt) {
  MoveMail m;
  m.headerFrom = "mallory@chess.test";
  mailbox_->put(compose(m));
  auto p = player("b");
  auto& f = *p->form;
  f.EmailGegnerEdit().text = "alice@chess.test";
  p->move({5, 2}, {5, 4});
  f.SpeedButton6Click();
  f.game().Timer4.setEnabled(false);  // the ticks come from the test
  auto tick = [&] {
    f.Timer4Timer();
    EXPECT_TRUE(loop_.runUntil([&] { return !f.receiptRunning(); }, 30s));
  };
  p->dialogs.messageAnswers = {MsgResult::No};
  tick();
  EXPECT_EQ(p->dialogs.messages.size(), 1u);
  tick();
  EXPECT_EQ(p->dialogs.messages.size(), 1u) << "not asked again";
  EXPECT_THAT(f.Label14.caption, HasSubstr("Zug von mallory@chess.test nicht geladen"));
  // "&Empfangen" asks again, and a yes loads it.
  p->dialogs.messageAnswers = {MsgResult::Yes};
  receive(*p);
  EXPECT_EQ(p->dialogs.messages.size(), 2u);
  EXPECT_TRUE(f.lastReceipt().delivered);
  EXPECT_EQ(f.EmailGegnerEdit().text, "mallory@chess.test");
}

TEST_F(ReceiptDovecot, AWrongPasswordIsToldAndTheStartupWindowComesUp) {
  mailbox_->put(compose({}));
  auto p = player("b");
  logIn(*p, "falsch");
  const ReceiptResult& r = receive(*p);
  EXPECT_EQ(r.end, ReceiptResult::End::Failed);
  EXPECT_EQ(p->form->Label14.caption, "Empfang fehlgeschlagen: Anmeldung bei 127.0.0.1 abgelehnt")
      << "the protocol's words stay in the log";
  auto& settings = p->form->startupReceiveWindow();
  EXPECT_TRUE(settings.Visible);
  EXPECT_EQ(settings.InfoLabel.caption.rfind("Pass: -ERR", 0), 0u) << "it says why";
  EXPECT_NE(std::find(settings.DisplayMemo.Lines.begin(), settings.DisplayMemo.Lines.end(), "> PASS ********"),
            settings.DisplayMemo.Lines.end());
  EXPECT_EQ(mailbox_->onServer(), 1u);
}

// The first receipt once went in circles: it asked for user name and
// password before any server was known, ran with empty fields ("DNS lookup:
// invalid host name"), and its close wrote the empty name over the typed one.
TEST_F(ReceiptDovecot, WhatIsMissingIsAskedForInTheSettingsWindowAndTheReceiptFollows) {
  const std::string port = std::to_string(ReceiverMailbox::env().pop3Port());
  struct Case {
    const char* what;
    std::string host, port;
  };
  const Case cases[] = {{"nothing set up", "", ""}, {"a server, no login", "127.0.0.1", port}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox_->empty();
    mailbox_->put(compose({}));
    auto p = player(std::string("p") + std::to_string(&c - cases));
    IniFile ini(p->form->receiveIniPath());
    ini.writeString("Data", "Host", c.host);
    ini.writeString("Data", "Port", c.port);
    ini.writeString("Data", "UserName", "");
    ini.removeKey("Data", "Password");
    ASSERT_TRUE(ini.save());
    p->form->BitBtn1Click();
    EXPECT_TRUE(p->dialogs.prompts.empty()) << "no question outside the settings window";
    EXPECT_FALSE(p->form->receiptRunning());
    auto& w = p->form->startupReceiveWindow();
    ASSERT_TRUE(w.Visible) << "one place for what is missing";
    EXPECT_EQ(w.HostEdit.text, c.host);
    w.HostEdit.text = "127.0.0.1";
    w.PortEdit.text = port;
    w.UserNameEdit.text = kReceiver;
    w.PassWordEdit.text = ReceiverMailbox::password();
    p->form->BitBtn1Click();  // once more while the window is up: it waits for the window
    EXPECT_FALSE(p->form->receiptRunning());
    w.Close();
    ASSERT_TRUE(loop_.runUntil([&] { return p->form->lastReceipt().delivered && !p->form->receiptRunning(); }, 30s))
        << p->form->Label14.caption;
    EXPECT_TRUE(p->dialogs.prompts.empty());
    EXPECT_EQ(p->form->state().ListBox1.items.size(), 2u);
    EXPECT_EQ(IniFile(p->form->receiveIniPath()).readString("Data", "UserName", ""), kReceiver) << "what was typed is kept";
    EXPECT_EQ(fs::status(p->form->receiveIniPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A deletion the server did not keep (DELE refused, or the line dropped
// before QUIT committed it) leaves the move mail there. Loaded a second
// time it once took the player's own reply off the board and out of the
// file; now it is only deleted.
TEST_F(ReceiptDovecot, AMoveMailTheServerKeptIsNotLoadedAgain) {
  mailbox_->put(compose({}));
  auto p = player("b");
  ASSERT_TRUE(receive(*p).delivered);
  mailbox_->put(compose({}));  // the copy the server kept
  p->move({2, 7}, {2, 6});
  const std::string after = p->board();
  const std::string file = files::readWholeFile("alice@chess.test.kvz").bytes;
  const ReceiptResult& r = receive(*p);
  EXPECT_FALSE(r.delivered);
  EXPECT_EQ(p->board(), after) << "the reply stays on the board";
  EXPECT_EQ(files::readWholeFile("alice@chess.test.kvz").bytes, file);
  EXPECT_THAT(p->form->Label14.caption, HasSubstr("schon geladen"));
  EXPECT_EQ(mailbox_->onServer(), 0u) << "the copy is deleted";
}

// The settings were written only at a clean close: after a crash that
// followed a sent or received move, the next mail went out from "Ihre@Email"
// with the name "Ich", and the opponent's reply went nowhere.
TEST_F(ReceiptDovecot, TheMailBarSurvivesACrashAfterASendOrAReceipt) {
  const std::string me = std::string(kReceiver) + "@" + ReceiverMailbox::env().domain();
  auto typeIn = [&](Player& p) {
    p.form->Edit1.text = "Bob";
    p.form->EmailMeineEdit.text = me;
    p.form->Edit3.text = "Anna";
    p.form->EmailGegnerEdit().text = me;
  };
  auto expectTyped = [&](const fs::path& root, const std::string& opponent) {
    Player again(loop_, root);  // no close: the first one was killed
    EXPECT_EQ(again.form->Edit1.text, "Bob");
    EXPECT_EQ(again.form->EmailMeineEdit.text, me);
    EXPECT_EQ(again.form->EmailGegnerEdit().text, opponent);
    EXPECT_FALSE(again.form->boardMoves().empty()) << "the move is on the board";
  };
  {
    SCOPED_TRACE("a sent move");
    const fs::path root = fs::path(tmp_.root()) / "sender";
    auto p = std::make_unique<Player>(loop_, root);
    IniFile send((root / "config" / "partiepost.ini").string());
    send.writeString("Data", "HostName", ReceiverMailbox::env().smtpHost());
    send.writeString("Data", "Port", std::to_string(ReceiverMailbox::env().smtpPort()));
    send.writeString("Data", "AuthType", "smtpAuthNone");
    ASSERT_TRUE(send.save());
    p->form->sendIniPath = send.path();
    p->form->showSendWindow = [&](mailplay::TSmtpTestForm& w) {
      w.SendenClick();
      loop_.runUntil([&] { return !w.Visible || w.Senden.enabled; }, 20s);
    };
    typeIn(*p);
    p->move({5, 2}, {5, 4});
    p->form->BitBtn2Click();  // "&Senden"
    ASSERT_EQ(p->form->Label14.caption, "Zug an " + me + " gesendet");
    p.reset();
    expectTyped(root, me);
    mailbox_->empty();
  }
  {
    SCOPED_TRACE("a received move");
    mailbox_->put(compose({}));
    auto p = player("receiver");
    typeIn(*p);
    ASSERT_TRUE(receive(*p).delivered) << p->form->Label14.caption;
    p.reset();
    expectTyped(fs::path(tmp_.root()) / "receiver", "alice@chess.test");
  }
}

// The board shows one game with alice; a move of her second game and one of
// carol's game arrive: each goes to its own file, the board stays, nobody is
// asked about strangers, and the status line and the notification name the
// game that got the move.
void ReceiptDovecot::anotherGamesMoveGoesToItsFile(std::unique_ptr<Player> p) {
  const std::string idA(32, 'a'), idB(32, 'b');
  auto gameOf = [](const std::string& moves) {
    return moves + "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
  };
  auto& f = *p->form;
  ASSERT_TRUE(pp::writeFileAtomic("carol@chess.test.kvz", gameOf("B E2 - E4\r\n")).ok);
  MoveMail first;
  first.extraHeader = std::string(mailplay::kGameHeader) + ": " + idA + "\r\n";
  mailbox_->put(compose(first));
  ASSERT_TRUE(receive(*p).delivered);
  ASSERT_EQ(f.files().LoadName, "alice@chess.test.kvz");
  const std::string board = p->board();
  struct Case {
    const char* what;
    MoveMail mail;
    std::string file;
    std::string bytes;
  };
  MoveMail other;
  other.extraHeader = std::string(mailplay::kGameHeader) + ": " + idB + "\r\n";
  other.subject = "KALVORINS-EMAIL-SCHACH: B D2 - D4";
  other.attachments = {{"bob@chess.test.kvz", gameOf("B D2 - D4\r\n")}};
  MoveMail carols;
  carols.headerFrom = "carol@chess.test (Carol)";
  carols.subject = "KALVORINS-EMAIL-SCHACH: B E7 - E5";
  carols.attachments = {{"bob@chess.test.kvz", gameOf("B E2 - E4\r\nB E7 - E5\r\n")}};
  const Case cases[] = {
      {"alice's second game", other, "alice@chess.test.kvz-2.kvz", gameOf("B D2 - D4\r\n")},
      {"carol's game", carols, "carol@chess.test.kvz", gameOf("B E2 - E4\r\nB E7 - E5\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->dialogs.notifications.clear();
    mailbox_->put(compose(c.mail));
    const ReceiptResult& r = receive(*p);
    EXPECT_TRUE(r.delivered);
    EXPECT_EQ(r.gameFileName, c.file);
    EXPECT_EQ(files::readWholeFile(c.file).bytes, c.bytes);
    EXPECT_EQ(p->board(), board) << "the board keeps its game";
    EXPECT_EQ(f.files().LoadName, "alice@chess.test.kvz");
    EXPECT_EQ(f.EmailGegnerEdit().text, "alice@chess.test");
    EXPECT_EQ(files::readWholeFile("alice@chess.test.kvz").bytes, kGame) << "the board's game file untouched";
    EXPECT_TRUE(p->dialogs.messages.empty()) << "no question about a stranger";
    EXPECT_NE(f.Label14.caption.find("in der Partie " + c.file), std::string::npos) << f.Label14.caption;
    ASSERT_EQ(p->dialogs.notifications.size(), 1u);
    EXPECT_NE(p->dialogs.notifications[0].title.find(c.file), std::string::npos);
  }
  mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  ASSERT_NE(games.index.byId(idA), nullptr);
  EXPECT_EQ(games.index.byId(idA)->file, "alice@chess.test.kvz");
  ASSERT_NE(games.index.byId(idB), nullptr);
  EXPECT_EQ(games.index.byId(idB)->file, "alice@chess.test.kvz-2.kvz");
  EXPECT_EQ(mailbox_->onServer(), 0u);
}

TEST_F(ReceiptDovecot, AMoveOfAnotherGameGoesToItsFileAndTheBoardStays) { anotherGamesMoveGoesToItsFile(player("b")); }

TEST_F(ReceiptDovecot, ABoardThatDoesNotCheckMovesTakesAGameTheRulesRefuse) {
  MoveMail m;
  m.attachments[0].bytes = "B E2 - E5\r\nZeit wei\xDF: 00:00:01\r\nInvers: NEIN\r\n";
  mailbox_->put(compose(m));
  auto p = player("b");
  p->form->game().Zugeprfen1Click();
  const ReceiptResult& r = receive(*p);
  EXPECT_EQ(r.end, ReceiptResult::End::Delivered) << p->form->Label14.caption;
  EXPECT_EQ(p->form->state().ListBox1.items, std::vector<std::string>{"B E2 - E5"});
}

// Ordinary mails are never deleted, so a chess address gathers spam. At one
// message a second the receipt's minute once ran out before it reached a
// move behind some sixty of them, on every receipt from then on.
TEST_F(ReceiptDovecot, AMoveBehindManyOrdinaryMailsIsFoundWithinTheMinute) {
  for (int i = 0; i < 70; ++i) mailbox_->put(plainMail("spam" + std::to_string(i) + "@chess.test", "Angebot", "Text\r\n"));
  mailbox_->put(compose({}));
  ManualClock clock;
  PollLoop loop(clock);
  const pp::test::DrainedAtEnd drained(loop);
  Player p(loop, fs::path(tmp_.root()) / "b");
  logIn(p);
  p.form->BitBtn1Click();
  // The test clock moves only while the program waits for nothing but time.
  for (int i = 0; i < 20000 && p.form->receiptRunning(); ++i)
    if (!loop.runOnce(20ms)) loop.advance(250ms);
  const ReceiptResult& r = p.form->lastReceipt();
  EXPECT_EQ(r.end, ReceiptResult::End::Delivered) << p.form->Label14.caption;
  EXPECT_EQ(p.form->state().ListBox1.items.size(), 2u);
  EXPECT_EQ(mailbox_->onServer(), 70u) << "the ordinary mails stay";
}

// The question about a stranger is a modal dialog that turns the loop while
// it waits: the receipt must not go on to the next mail meanwhile.
TEST_F(ReceiptDovecot, TheReceiptWaitsWhileTheQuestionAboutAStrangerIsOpen) {
  MoveMail m;
  m.headerFrom = "mallory@chess.test";
  mailbox_->put(compose(m));
  for (int i = 0; i < 3; ++i) mailbox_->put(plainMail("spam" + std::to_string(i) + "@chess.test", "Angebot", "Text\r\n"));
  auto p = player("b");
  p->form->EmailGegnerEdit().text = "alice@chess.test";
  p->move({5, 2}, {5, 4});
  p->dialogs.messageAnswers = {MsgResult::Yes};
  p->dialogs.whileMessageShown = [&] { loop_.runUntil([] { return false; }, 300ms); };
  const ReceiptResult& r = receive(*p);
  EXPECT_EQ(r.end, ReceiptResult::End::Delivered) << p->form->Label14.caption;
  EXPECT_EQ(p->form->EmailGegnerEdit().text, "mallory@chess.test");
  EXPECT_EQ(mailbox_->onServer(), 3u);
}

// A server that greets and then never answers: the receipt gives up after
// 60 s of the loop's clock, and the automatic receipt starts no second one
// meanwhile.
TEST(ReceiptPeer, AStalledServerEndsTheReceiptAfterAMinute) {
  ScriptedPeer peer(std::chrono::seconds(30));
  peer.send("+OK hello\r\n").expectLine("USER").hang();
  peer.start();
  ManualClock clock;
  PollLoop loop(clock);
  const pp::test::DrainedAtEnd drained(loop);
  pp::test::TempDir tmp("receipt-stall");
  Player p(loop, tmp.root());
  p.settings("127.0.0.1", peer.port(), "u", "p");
  auto& f = *p.form;
  f.SpeedButton6Click();
  int started = 0;
  f.onReceiptWindow = [&](mailplay::TPOP3ExcercizerForm&) { ++started; };
  for (int i = 0; i < 400 && f.lastReceipt().end != ReceiptResult::End::TimedOut; ++i) {
    loop.runOnce(2ms);
    loop.advance(250ms);
  }
  EXPECT_EQ(f.lastReceipt().end, ReceiptResult::End::TimedOut);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(f.Label14.caption.rfind("Empfang nach 60 s abgebrochen", 0), 0u) << f.Label14.caption;
  EXPECT_TRUE(f.game().SpeedButton5.visible) << "automatic receipt stays on";
  peer.stop();
}

// The same player with an IMAP account: the receipt follows the protocol
// of MAILRCV.INI, and the moves stay on the server, filed.
class ImapReceiptDovecot : public ReceiptDovecot {
 protected:
  void SetUp() override {
    PP_REQUIRE_IMAP_MAIL_SERVERS();
    ReceiptDovecot::SetUp();
    doveadm(ReceiverMailbox::env(), {"mailbox", "delete", "-u", kReceiver, "-r", "-s", "Schach"}, true);
  }
  std::unique_ptr<Player> imapPlayer(const std::string& name, const std::string& password = ReceiverMailbox::password()) {
    auto p = player(name);
    const auto& env = ReceiverMailbox::env();
    EXPECT_TRUE(writeReceiveSettings(p->form->receiveIniPath(), "127.0.0.1", std::to_string(env.imapsPort()), kReceiver,
                                     password));
    IniFile ini(p->form->receiveIniPath());
    ini.writeString("Data", "Protocol", "IMAP");
    ini.writeString("Data", "Security", "SSL/TLS");
    ini.writeString("Data", "CAFile", env.tls().caFile);
    EXPECT_TRUE(ini.save());
    return p;
  }
  static std::size_t filed() {
    return doveadm(ReceiverMailbox::env(),
                   {"search", "-u", kReceiver, "mailbox", "Schach", "KEYWORD", "$PartiepostGelesen"}, true)
        .size();
  }
};

TEST_F(ImapReceiptDovecot, TheButtonLoadsAMoveAndTheMailIsFiled) {
  mailbox_->put(plainMail("erin@chess.test", "Hallo", "nur Text\r\n"));
  mailbox_->put(compose({}));
  auto p = imapPlayer("b");
  auto& f = *p->form;
  const ReceiptResult& r = receive(*p);
  ASSERT_EQ(r.end, ReceiptResult::End::Delivered) << f.Label14.caption << " " << r.failure;
  EXPECT_EQ(f.state().ListBox1.items, (std::vector<std::string>{"S G1 - F3", "B E2 - E4"}));
  EXPECT_EQ(f.Label14.caption, "Zug von Alice empfangen: S G1 - F3 – „Hallo Bob, dein Zug.“");
  EXPECT_FALSE(f.startupReceiveWindow().Visible);
  EXPECT_EQ(files::readWholeFile("alice@chess.test.kvz").bytes, kGame);
  p->expectNothingOutside();
  // The ordinary mail stays in the inbox; the move went into "Schach", marked.
  const auto left = mailbox_->mails();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].bytes.find("Subject: Hallo"), std::string::npos);
  EXPECT_GT(filed(), 0u);
  // Nothing more to take.
  EXPECT_EQ(receive(*p).end, ReceiptResult::End::NoMoveMail);
}

// A crash while a delivery is under way, before its mail is marked: the
// next start opens the game's file, and shows the move once it is written
// (its receipt then files the mail as the same game).
TEST_F(ImapReceiptDovecot, ACrashDuringADeliveryLeavesTheMoveInSight) {
  mailbox_->put(compose({}));
  auto p = imapPlayer("b");
  std::unique_ptr<TSchach_Form> restarted;
  std::size_t unmarked = 0;
  bool fileThere = true;
  std::string delivered;
  p->form->onImapReceipt = [&](mailplay::ImapReceipt& r) {
    auto delivering = r.onDelivering;
    r.onDelivering = [&, delivering](const std::string& file) {
      if (delivering) delivering(file);
      // The program dies here; a new one starts from what is on disk.
      unmarked = mailbox_->mails().size();
      fileThere = fs::exists(file);
      delivered = file;
      restarted = std::make_unique<TSchach_Form>(loop_, p->dialogs, p->form->settings().filePath());
      restarted->FormCreate();
    };
  };
  EXPECT_EQ(receive(*p).end, ReceiptResult::End::Delivered);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(delivered, "alice@chess.test.kvz");
  EXPECT_FALSE(fileThere) << "named before it is written";
  EXPECT_EQ(unmarked, 1u) << "the mail was still in the inbox, unmarked";
  EXPECT_EQ(restarted->files().LoadName, "alice@chess.test.kvz");
  // Once the file is written, a start shows the move.
  TSchach_Form after(loop_, p->dialogs, p->form->settings().filePath());
  after.FormCreate();
  after.FormShow({});
  EXPECT_EQ(after.files().LoadName, "alice@chess.test.kvz");
  EXPECT_EQ(after.state().ListBox1.items, (std::vector<std::string>{"S G1 - F3", "B E2 - E4"}));
}

TEST_F(ImapReceiptDovecot, AMoveOfAnotherGameGoesToItsFileAndTheBoardStays) {
  anotherGamesMoveGoesToItsFile(imapPlayer("b"));
}

TEST_F(ImapReceiptDovecot, AWrongPasswordIsToldAndTheStartupWindowComesUp) {
  auto p = imapPlayer("b", "falsch");
  const ReceiptResult& r = receive(*p);
  EXPECT_EQ(r.end, ReceiptResult::End::Failed);
  EXPECT_EQ(p->form->Label14.caption, "Empfang fehlgeschlagen: Anmeldung bei 127.0.0.1 abgelehnt");
  EXPECT_TRUE(p->form->startupReceiveWindow().Visible);
  EXPECT_EQ(p->form->startupReceiveWindow().InfoLabel.caption.rfind("Open: ", 0), 0u) << "it says why";
}

// "▶" with an IMAP account idles on the inbox: a move stored meanwhile is on
// the board without a poll; it switches the automatic receipt off as the
// poll's move does, and "■" ends a push that idles.
TEST_F(ImapReceiptDovecot, ThePushBringsAMoveWhileIdlingAndStopEndsIt) {
  auto p = imapPlayer("b");
  auto& f = *p->form;
  f.SpeedButton6Click();
  ASSERT_TRUE(loop_.runUntil([&] { return f.push() && f.push()->idling(); }, 20s)) << f.Label14.caption;
  EXPECT_FALSE(f.receiptRunning()) << "no poll runs beside the push";
  mailbox_->put(compose({}));
  ASSERT_TRUE(loop_.runUntil([&] { return f.lastReceipt().delivered; }, 20s));
  EXPECT_EQ(f.state().ListBox1.items.size(), 2u);
  EXPECT_EQ(f.push(), nullptr) << "the player moves next";
  EXPECT_TRUE(f.game().SpeedButton6.visible);
  EXPECT_GT(filed(), 0u);

  f.SpeedButton6Click();
  ASSERT_TRUE(loop_.runUntil([&] { return f.push() && f.push()->idling(); }, 20s));
  f.SpeedButton5Click();
  EXPECT_EQ(f.push(), nullptr);
  EXPECT_FALSE(f.game().Timer4.enabled());
  loop_.runUntil([] { return false; }, 50ms);
}

}  // namespace
}  // namespace pp::app
