// The main window at the end of a receipt, fed the receipt's result: which
// game the board shows, from which side, what the status line and the
// notification say, what is asked, and what the player did meanwhile.
// Also when a receipt may start at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pp/app/schach_form.h"
#include "pp/files/file_io.h"
#include "pp/mailplay/fit.h"
#include "pp/mailplay/mail_account.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/keyring.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;
using mailplay::FitKind;
using mailplay::ReceiptResult;
using Moves = std::vector<std::string>;
using ::testing::HasSubstr;

const char* const kAlice = "alice@chess.test";
const char* const kAliceFile = "alice@chess.test.kvz";

std::string gameFile(const Moves& moves, bool invers = false) {
  std::string s;
  for (const std::string& m : moves) s += m + "\r\n";
  return s + "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: " + (invers ? "JA" : "NEIN") + "\r\n";
}

const Moves kOpening = {"B E2 - E4", "B E7 - E5", "S G1 - F3"};
const Moves kFoolsMate = {"B F2 - F3", "B E7 - E5", "B G2 - G4", "D D8 - H4+"};

struct KeyringInMemory {
  MemoryKeyring keyring;
  KeyringInMemory() { mailplay::setMailKeyring(&keyring); }
  ~KeyringInMemory() { mailplay::setMailKeyring(nullptr); }
};

class ReceiptEnd : public ::testing::Test {
 protected:
  ReceiptEnd() {
    fs::create_directories(fs::path(tmp_.root()) / "work");
    cwd_.emplace(fs::path(tmp_.root()) / "work");
    form_ = makeForm();
  }
  std::unique_ptr<TSchach_Form> makeForm() {
    auto f = std::make_unique<TSchach_Form>(loop_, dialogs_, settingsFile());
    f->FormCreate();
    f->FormShow({});
    return f;
  }
  // A new start with nothing stored and no files left from the case before.
  void afresh() {
    form_.reset();
    fs::remove_all(fs::path(tmp_.root()) / "config");
    for (const auto& e : fs::directory_iterator(fs::current_path())) fs::remove_all(e.path());
    form_ = makeForm();
  }
  std::string settingsFile() const { return (fs::path(tmp_.root()) / "config" / "settings.conf").string(); }
  TSchach_Form& f() { return *form_; }
  // The moves played on the board, through its own clicks.
  void play(const Moves& moves) {
    for (const std::string& m : moves) {
      f().game().clickSquare({m[2] - 'A' + 1, m[3] - '0'});
      f().game().clickSquare({m[7] - 'A' + 1, m[8] - '0'});
    }
    ASSERT_GE(f().boardMoves().size(), moves.size());
  }
  // A receipt that wrote `moves` as the sender's game file.
  ReceiptResult delivered(const Moves& moves, const std::string& subjectMove = {}, bool invers = false) {
    EXPECT_TRUE(writeFileAtomic(kAliceFile, gameFile(moves, invers)).ok);
    ReceiptResult r;
    r.end = ReceiptResult::End::Delivered;
    r.delivered = true;
    r.senderAddress = kAlice;
    r.senderName = "Alice";
    r.recipientAddress = "bob@chess.test";
    r.moveText = " " + (subjectMove.empty() ? moves.back() : subjectMove);
    r.gameFileName = kAliceFile;
    r.loadedKey = "k" + std::to_string(moves.size());
    return r;
  }
  // A receipt that kept `moves` beside the player's game `mine`.
  ReceiptResult held(const Moves& mine, const Moves& moves) {
    const std::string kept = "alice@chess.test.empfangen.kvz";
    EXPECT_TRUE(writeFileAtomic(kept, gameFile(moves)).ok);
    ReceiptResult r;
    r.end = ReceiptResult::End::Held;
    r.senderAddress = kAlice;
    r.senderName = "Alice";
    r.recipientAddress = "bob@chess.test";
    r.moveText = " " + moves.back();
    r.fit = mailplay::judgeFit(mine, moves);
    r.keptFileName = kept;
    return r;
  }
  // Receive settings that name a server (a port nothing listens on).
  void receiveSettings() {
    IniFile ini(f().receiveIniPath());
    ini.writeString("Data", "Host", "127.0.0.1");
    ini.writeString("Data", "Port", "1");
    ini.writeString("Data", "UserName", "bob");
    ini.writeString("Data", "Password", "geheim");
    ASSERT_TRUE(ini.save());
  }
  void endAnyReceipt() {
    if (auto* w = f().receiptWindow()) w->Close();
    loop_.runUntil([&] { return !f().receiptRunning(); }, std::chrono::seconds(5));
  }

  KeyringInMemory keyring_;
  pp::test::TempDir tmp_{"receipt-end"};
  std::optional<pp::test::WorkingDir> cwd_;
  PollLoop loop_;
  pp::test::DrainedAtEnd drained_{loop_};
  HeadlessDialogs dialogs_;
  std::unique_ptr<TSchach_Form> form_;
};

// "Save/Load" keeps the file's rotation out of a load; the board once turned
// by flipping whatever it showed, so White saw Black's side after every move.
TEST_F(ReceiptEnd, TheBoardTurnsToThePlayersSideAfterEveryReceipt) {
  struct Case {
    const char* what;
    bool saveLoad;
    Moves received;
    bool senderTurned;  // the file's "Invers"
    bool turned;        // the receiver's board
  };
  const Case cases[] = {
      {"Black gets White's first move", false, {"B E2 - E4"}, false, true},
      {"Black gets it, Save/Load", true, {"B E2 - E4"}, false, true},
      {"White gets Black's reply", false, {"B E2 - E4", "B E7 - E5"}, true, false},
      {"White gets Black's reply, Save/Load", true, {"B E2 - E4", "B E7 - E5"}, true, false},
      {"White, Save/Load, a sender who never turned", true, {"B E2 - E4", "B E7 - E5"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    afresh();
    f().game().CheckBox2.setChecked(c.saveLoad);
    // Twice: a second receipt must not turn it back.
    for (int round = 0; round < 2; ++round) {
      f().receiptEnded(delivered(c.received, {}, c.senderTurned), f().boardMoves());
      EXPECT_EQ(f().boardMoves(), c.received);
      EXPECT_EQ(f().game().CheckBox1.checked(), c.turned) << "round " << round;
    }
    f().game().CheckBox2.setChecked(false);
  }
}

// The subject's move is only a claim; the game's last move is what came. A
// mating move says so, and the greeting typed by the sender comes along.
TEST_F(ReceiptEnd, StatusAndNotificationNameTheGamesLastMoveItsEndAndTheGreeting) {
  struct Case {
    const char* what;
    Moves game;
    std::string subject;
    std::string greetingPart;  // the first part of the decoded mail
    std::string status;        // the whole status line
    std::string body;          // the notification's body
  };
  const Case cases[] = {
      {"a subject that lies", kOpening, "D D1 - H5", "", "Zug von Alice empfangen: S G1 - F3", "S G1 - F3"},
      {"a mate", kFoolsMate, "D D8 - H4", "",
       "Zug von Alice empfangen: D D8 - H4+ – Schachmatt – Schwarz gewinnt", "D D8 - H4+ – Schachmatt – Schwarz gewinnt"},
      {"a greeting", kOpening, "S G1 - F3", "Hallo Bob,\r\ndein Zug.\r\n\r\n",
       "Zug von Alice empfangen: S G1 - F3 – „Hallo Bob, dein Zug.“", "S G1 - F3\nHallo Bob, dein Zug."},
      {"a greeting in Latin-1 with escapes", kOpening, "S G1 - F3", "Gr\xFC\xDF" "e \x1B[31m<a href=x>rot</a>\r\n",
       "Zug von Alice empfangen: S G1 - F3 – „Grüße  [31m<a href=x>rot</a>“",
       "S G1 - F3\nGrüße  [31m<a href=x>rot</a>"},
      {"a long greeting is cut", kOpening, "S G1 - F3", std::string(600, 'x') + "\r\n",
       "Zug von Alice empfangen: S G1 - F3 – „" + std::string(120, 'x') + " …“",
       "S G1 - F3\n" + std::string(400, 'x') + " …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    afresh();
    dialogs_.notifications.clear();
    const std::string txt = c.greetingPart.empty()
                                ? std::string()
                                : "Part: 0\r\n\r\nPart: 1\r\n" + c.greetingPart + "\r\nPart: 2\r\n" + gameFile(c.game);
    ASSERT_TRUE(writeFileAtomic("alice@chess.test.txt", txt).ok);
    f().SpeedButton6Click();
    f().receiptEnded(delivered(c.game, c.subject), {});
    EXPECT_EQ(f().Label14.caption, c.status);
    ASSERT_EQ(dialogs_.notifications.size(), 1u);
    EXPECT_EQ(dialogs_.notifications[0].title, "Neuer Zug von Alice");
    EXPECT_EQ(dialogs_.notifications[0].body, c.body);
    EXPECT_EQ(f().state().Label1.caption.rfind(" " + c.game.back(), 0), 0u) << f().state().Label1.caption;
    EXPECT_FALSE(f().game().Timer4.enabled()) << "the player moves next";
  }
}

// A display name that looks like an address ("<anna@…>" <mallory@…>) is
// not shown as the sender: the address the game came from is.
TEST_F(ReceiptEnd, ANameThatLooksLikeAnAddressIsNotShownAsTheSender) {
  for (const char* name : {"<anna@chess.test>", "anna@chess.test", "Anna <x>"}) {
    SCOPED_TRACE(name);
    afresh();
    dialogs_.notifications.clear();
    ReceiptResult r = delivered(kOpening);
    r.senderName = name;
    f().receiptEnded(r, {});
    EXPECT_EQ(f().Label14.caption, "Zug von alice@chess.test empfangen: S G1 - F3");
    ASSERT_EQ(dialogs_.notifications.size(), 1u);
    EXPECT_EQ(dialogs_.notifications[0].title, "Neuer Zug von alice@chess.test");
  }
}

// The load name was written only at a clean close: after a crash the next
// start showed an empty board, the received move out of sight.
TEST_F(ReceiptEnd, AReceivedGameIsTheLoadNameBeforeAnyClose) {
  f().receiptEnded(delivered(kOpening), {});
  auto next = makeForm();  // no FormClose: the first one crashed
  EXPECT_EQ(next->files().LoadName, kAliceFile);
  EXPECT_EQ(next->boardMoves(), kOpening);
}

// The same for a send: the game saved under the opponent's address is the
// load name while the send window is open, when a crash is most likely to
// meet a game by mail.
TEST_F(ReceiptEnd, ASentGameIsTheLoadNameWhileTheSendWindowIsOpen) {
  f().EmailGegnerEdit().text = kAlice;
  f().EmailMeineEdit.text = "bob@chess.test";
  play(kOpening);
  std::unique_ptr<TSchach_Form> next;
  f().showSendWindow = [&](mailplay::TSmtpTestForm&) { next = makeForm(); };  // the first one crashes here
  f().BitBtn2Click();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->files().LoadName, kAliceFile);
  EXPECT_EQ(next->boardMoves(), kOpening);
}

// A fast reply: the board showed the received game before the receipt ended
// (the file's poll), and the player moved and sent in that second. The end
// once turned his board and switched his automatic receipt off.
TEST_F(ReceiptEnd, TheEndOfAReceiptKeepsWhatThePlayerDidMeanwhile) {
  const Moves before = {"B E2 - E4", "B E7 - E5"};
  play(before);
  f().SpeedButton6Click();
  const ReceiptResult r = delivered(kOpening);
  // Meanwhile: the board shows the received game, the player (Black) turns
  // his board, moves, and his send saves the game.
  f().files().LoadName = kAliceFile;
  f().files().autoload();
  f().game().CheckBox1.setChecked(true);
  play({"S B8 - C6"});
  f().files().SaveName = kAliceFile;
  f().files().autosave();
  const Moves mine = f().boardMoves();
  ASSERT_EQ(mine.size(), 4u);
  f().receiptEnded(r, before);
  EXPECT_EQ(f().boardMoves(), mine);
  EXPECT_TRUE(f().game().CheckBox1.checked()) << "his side stays his";
  EXPECT_TRUE(f().game().Timer4.enabled()) << "the answer to his move is fetched";
  EXPECT_TRUE(f().game().SpeedButton5.visible);
  EXPECT_THAT(f().Label14.caption, HasSubstr("Zug von Alice empfangen: S G1 - F3"));
}

// A game that does not continue the player's is kept beside it and loaded
// only after a yes; moves not yet saved go only after the usual question.
TEST_F(ReceiptEnd, AHeldGameIsLoadedOnlyAfterTheQuestion) {
  const Moves longer = {"B E2 - E4", "B E7 - E5", "S G1 - F3", "S B8 - C6"};
  const Moves other = {"B E2 - E4", "B E7 - E5", "D D1 - H5"};
  struct Case {
    const char* what;
    Moves mine;
    bool mineSaved;
    Moves received;
    std::vector<MsgResult> answers;
    std::string asked;  // in the first question
    bool loaded;
    std::size_t questions;
  };
  const Case cases[] = {
      {"older, no", longer, true, kOpening, {MsgResult::No}, "1 Halbzug kürzer: Zurücknahme?", false, 1},
      {"older by two, yes", longer, true, {"B E2 - E4", "B E7 - E5"}, {MsgResult::Yes}, "2 Halbzüge kürzer: Zurücknahme?",
       true, 1},
      {"diverges, no", kOpening, true, other, {MsgResult::No}, "weicht ab bei Halbzug 3: D D1 - H5 statt S G1 - F3",
       false, 1},
      {"diverges, yes", kOpening, true, other, {MsgResult::Yes}, "weicht ab bei Halbzug 3: D D1 - H5 statt S G1 - F3",
       true, 1},
      {"diverges, yes, unsaved moves kept", kOpening, false, other, {MsgResult::Yes, MsgResult::No}, "Halbzug 3",
       false, 2},
      {"diverges, yes, unsaved moves given up", kOpening, false, other, {MsgResult::Yes, MsgResult::Yes}, "Halbzug 3",
       true, 2},
      {"a finished game says so", kFoolsMate, true, {"B F2 - F3", "B E7 - E5"}, {MsgResult::No}, "beendet", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    afresh();
    dialogs_.messages.clear();
    dialogs_.messageAnswers.assign(c.answers.begin(), c.answers.end());
    play(c.mine);
    if (c.mineSaved) {
      f().files().SaveName = kAliceFile;
      f().files().autosave();
    } else {
      fs::remove(kAliceFile);
    }
    const ReceiptResult r = held(c.mine, c.received);
    f().receiptEnded(r, c.mine);
    ASSERT_EQ(dialogs_.messages.size(), c.questions);
    EXPECT_THAT(dialogs_.messages[0].text, HasSubstr(c.asked));
    EXPECT_THAT(dialogs_.messages[0].text, HasSubstr(r.keptFileName)) << "it says where the game lies";
    EXPECT_EQ(f().boardMoves(), c.loaded ? c.received : c.mine);
    EXPECT_TRUE(fs::exists(r.keptFileName)) << "the received game is kept";
    if (!c.loaded) {
      EXPECT_THAT(f().Label14.caption, HasSubstr("nicht geladen"));
      if (c.mineSaved) {
        EXPECT_EQ(files::readWholeFile(kAliceFile).bytes.substr(0, 9), c.mine[0]) << "the player's file stays";
      }
    } else {
      EXPECT_EQ(f().files().LoadName, r.keptFileName);
    }
  }
}

// A finished game on the board (one with another opponent, say) gives way
// to a received one only after a yes.
TEST_F(ReceiptEnd, AFinishedGameIsReplacedOnlyAfterAYes) {
  for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
    SCOPED_TRACE(answer == MsgResult::Yes ? "yes" : "no");
    afresh();
    play(kFoolsMate);
    f().files().SaveName = "bob@chess.test.kvz";
    f().files().autosave();
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {answer};
    f().receiptEnded(delivered(kOpening), f().boardMoves());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_THAT(dialogs_.messages[0].text, HasSubstr("beendet"));
    EXPECT_EQ(f().boardMoves(), answer == MsgResult::Yes ? kOpening : kFoolsMate);
  }
}

// Timers fire under modal windows: a receipt started while the send window
// was open wrote the game file the mail was about to carry.
TEST_F(ReceiptEnd, NoReceiptStartsWhileTheSendWindowIsOpenAndAManualOneRunsOutOfSight) {
  receiveSettings();
  bool startedInside = false;
  f().showSendWindow = [&](mailplay::TSmtpTestForm&) {
    f().Timer4Timer();
    f().BitBtn1Click();
    startedInside = f().receiptRunning();
  };
  f().BitBtn2Click();
  EXPECT_FALSE(startedInside);
  f().showSendWindow = {};
  f().BitBtn1Click();
  ASSERT_TRUE(f().receiptRunning()) << "after the send, it starts";
  EXPECT_FALSE(f().receiptWindow()->Visible) << "a receipt shows its window only when it fails";
  endAnyReceipt();
}

// The keyring is asked when a receipt first needs the password, not while
// the window is made: that waits on the desktop's keyring service. A
// password still in an old settings file moves into the keyring then too.
TEST_F(ReceiptEnd, TheKeyringIsAskedAtTheFirstReceiptNotAtStart) {
  struct CountingKeyring final : Keyring {
    MemoryKeyring store;
    int calls = 0;
    Result read(const std::string& a, std::string& p) override { return ++calls, store.read(a, p); }
    Result write(const std::string& a, const std::string& p) override { return ++calls, store.write(a, p); }
    Result remove(const std::string& a) override { return ++calls, store.remove(a); }
  };
  struct Case {
    const char* what;
    bool inIniFile;
  } const cases[] = {{"password in the keyring", false}, {"password in an old settings file", true}};
  const std::string account = mailAccount("pop3", "bob", "127.0.0.1");
  const std::string iniPath = f().receiveIniPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingKeyring counting;
    mailplay::setMailKeyring(&counting);
    receiveSettings();
    form_.reset();
    if (!c.inIniFile) {
      IniFile ini(iniPath);
      ini.removeKey("Data", "Password");
      ASSERT_TRUE(ini.save());
      counting.store.entries[account] = "geheim";
    }
    form_ = makeForm();
    EXPECT_EQ(counting.calls, 0) << "nothing asked before the first receipt";
    EXPECT_EQ(IniFile(iniPath).valueExists("Data", "Password"), c.inIniFile);
    f().BitBtn1Click();
    EXPECT_TRUE(f().receiptRunning()) << "the password was found";
    EXPECT_GT(counting.calls, 0);
    EXPECT_EQ(counting.store.entries[account], "geheim");
    EXPECT_FALSE(IniFile(iniPath).valueExists("Data", "Password"));
    endAnyReceipt();
    form_.reset();
    mailplay::setMailKeyring(&keyring_.keyring);
    form_ = makeForm();
  }
}

// After a mate the automatic receipt polled on for ever.
TEST_F(ReceiptEnd, AFinishedGameStopsTheAutomaticReceipt) {
  receiveSettings();
  play(kFoolsMate);
  ASSERT_TRUE(f().state().Stand.vorbei());
  f().SpeedButton6Click();
  f().Timer4Timer();
  EXPECT_FALSE(f().receiptRunning());
  EXPECT_FALSE(f().game().Timer4.enabled());
  EXPECT_TRUE(f().game().SpeedButton6.visible);
  EXPECT_THAT(f().Label14.caption, HasSubstr("Schachmatt"));
  f().BitBtn1Click();
  EXPECT_TRUE(f().receiptRunning()) << "\"Empfangen\" still fetches a mail for it";
  endAnyReceipt();
}

// After a restart with the automatic receipt on, nothing was fetched until
// the player pressed its button again.
TEST_F(ReceiptEnd, TheAutomaticReceiptResumesAtStartAsItWasLeft) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    afresh();
    if (on) f().SpeedButton6Click();
    else f().SpeedButton5Click();
    f().FormClose();
    form_ = makeForm();
    EXPECT_EQ(f().game().Timer4.enabled(), on);
    EXPECT_EQ(f().game().SpeedButton5.visible, on);
    EXPECT_EQ(f().game().SpeedButton6.visible, !on);
  }
}

// The status line speaks plainly; the protocol's words stay in the logs.
TEST(ReceiptTexts, TheStatusLineSaysWhatHappenedInPlainWords) {
  auto failed = [](std::string failure) {
    ReceiptResult r;
    r.end = ReceiptResult::End::Failed;
    r.failure = std::move(failure);
    return receiptStatusText(r, "pop.example.org");
  };
  ReceiptResult timedOut;
  timedOut.end = ReceiptResult::End::TimedOut;
  timedOut.failure = "Retr: -ERR stalled";
  ReceiptResult fetch;
  fetch.end = ReceiptResult::End::NoMoveMail;
  fetch.notices = {{mailplay::ReceiptNotice::Kind::FetchFailed, 2, "-ERR [IN-USE] locked"},
                   {mailplay::ReceiptNotice::Kind::DeleteFailed, 2, "-ERR no such message"}};
  const std::pair<std::string, std::string> ends[] = {
      {failed("Pass: -ERR [AUTH] Authentication failed."), "Empfang fehlgeschlagen: Anmeldung bei pop.example.org abgelehnt"},
      {failed("User: -ERR unknown"), "Empfang fehlgeschlagen: Anmeldung bei pop.example.org abgelehnt"},
      {failed("Connect: Connection refused (Winsock error #10061)"),
       "Empfang fehlgeschlagen: Keine Verbindung zu pop.example.org"},
      {failed("Connect failed (DNS lookup: invalid host name)"),
       "Empfang fehlgeschlagen: Keine Verbindung zu pop.example.org"},
      {failed("Stat: -ERR 500"), "Empfang fehlgeschlagen: pop.example.org hat den Empfang abgebrochen"},
      {receiptStatusText(timedOut, "pop.example.org"), "Empfang nach 60 s abgebrochen: der Server antwortet nicht"},
      {receiptStatusText(fetch, "pop.example.org"),
       "Kein neuer Zug auf dem Server; Schach-Mail 2 konnte nicht abgeholt werden und bleibt auf dem Server; "
       "Schach-Mail 2 konnte auf dem Server nicht gelöscht werden"},
  };
  for (const auto& [said, meant] : ends) EXPECT_EQ(said, meant);
  const std::pair<const char*, const char*> steps[] = {
      {"Connect ok", "Verbinde mit pop.example.org …"},
      {"User ok", "Anmeldung bei pop.example.org …"},
      {"Pass ok", "Anmeldung bei pop.example.org …"},
      {"Stat ok, 3 messages 4711 bytes", "Suche neue Züge …"},
      {"List ok, 1 message 1328 bytes", "Suche neue Züge …"},
      {"Retr ok", "Hole die Mail ab …"},
      {"Pass failed (-ERR STAT command invalid now)", ""},
  };
  for (const auto& [protocol, plain] : steps) EXPECT_EQ(receiptProgressText(protocol, "pop.example.org"), plain);
}

}  // namespace
}  // namespace pp::app
