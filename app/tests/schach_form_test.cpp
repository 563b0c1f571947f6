#include "pp/app/schach_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pp/platform/poll_loop.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

// A scratch working directory (piece folders and game files are relative to
// it) and a settings file of its own.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsFile_ = (dir_ / "config" / "settings.conf").string();
  }
  std::unique_ptr<TSchach_Form> start(const std::vector<std::string>& args = {},
                                      const std::string& documents = {}) {
    auto f = std::make_unique<TSchach_Form>(loop_, dialogs_, settingsFile_);
    f->DocumentsFolder = documents;
    f->FormCreate();
    f->FormShow(args);
    return f;
  }
  void writeSettings(const std::string& body) {
    fs::create_directories(fs::path(settingsFile_).parent_path());
    std::ofstream(settingsFile_) << "[\\SOFTWARE\\Kalvorin\\Schach]\n" << body;
  }

  ManualClock clock_;
  PollLoop loop_{clock_};
  HeadlessDialogs dialogs_;
  pp::test::TempDir tmp_{"form"};
  fs::path dir_ = tmp_.root();
  pp::test::WorkingDir cwd_{dir_};
  std::string settingsFile_;
};

TEST_F(FormTest, FirstStartAndTheLayoutSwitches) {
  auto f = start();
  EXPECT_EQ(f->Caption, "Email- und Netzwerkschachbrett von www.example.org");
  EXPECT_EQ((std::array{f->Left, f->Top, f->Width, f->Height}), (std::array{211, 124, 623, 362}));
  EXPECT_TRUE(f->Panel1().visible);
  EXPECT_FALSE(f->Panel8.visible);
  EXPECT_FALSE(f->Panel9.visible);
  EXPECT_FALSE(f->game().CheckBox1.checked());
  EXPECT_FALSE(f->game().CheckBox2.checked());
  EXPECT_FALSE(f->board().Koordinatenanzeigen1.checked);
  EXPECT_TRUE(f->board().Figurengreanpassen1.checked);
  EXPECT_TRUE(f->board().Zugeprfen1.checked);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f->board().setItem(i).visible);
  EXPECT_TRUE(dialogs_.messages.empty());

  struct Step {
    void (TSchach_Form::*click)();
    int width, height;
    bool panel1, panel8, panel9;
  };
  const Step steps[] = {
      {&TSchach_Form::SpeedButton3Click, 623, 438, true, true, false},   // mail bar shown
      {&TSchach_Form::SpeedButton1Click, 343, 382, false, false, true},  // compact
      {&TSchach_Form::SpeedButton2Click, 623, 438, true, true, false},   // normal again
      {&TSchach_Form::SpeedButton3Click, 623, 362, true, false, false},  // mail bar hidden
      // From the first-start layout the mail bar is hidden already: only
      // the right panel and the compact bar change, and round trips come
      // back to the same size.
      {&TSchach_Form::SpeedButton1Click, 343, 382, false, false, true},
      {&TSchach_Form::SpeedButton2Click, 623, 438, true, true, false},
      {&TSchach_Form::SpeedButton3Click, 623, 362, true, false, false},
      {&TSchach_Form::SpeedButton1Click, 343, 382, false, false, true},
      {&TSchach_Form::SpeedButton2Click, 623, 438, true, true, false},
  };
  for (const auto& s : steps) {
    (f.get()->*s.click)();
    EXPECT_EQ(f->Width, s.width);
    EXPECT_EQ(f->Height, s.height);
    EXPECT_EQ(f->Panel1().visible, s.panel1);
    EXPECT_EQ(f->Panel8.visible, s.panel8);
    EXPECT_EQ(f->Panel9.visible, s.panel9);
  }
}

TEST_F(FormTest, SettingsSurviveARestart) {
  {
    auto f = start();
    f->game().CheckBox1.setChecked(true);
    f->board().setCoordinates(true);
    f->board().Figurengreanpassen1Click();
    f->board().Zugeprfen1Click();
    f->board().SchwarzFarbe = Color{0x00112233};
    f->Edit1.text = "Anna Ärger";
    f->EmailGegnerEdit().text = "bert@example.org";
    f->files().LoadName = "/elsewhere/partie.kvz";
    f->SpeedButton1Click();  // compact at close
    f->Left = 10;
    f->Top = 20;
    f->FormClose();
  }
  auto f = start();
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_TRUE(f->game().CheckBox1.checked());
  EXPECT_TRUE(f->board().turned());
  EXPECT_TRUE(f->board().Koordinatenanzeigen1.checked);
  EXPECT_FALSE(f->board().Figurengreanpassen1.checked);
  EXPECT_FALSE(f->board().Zugeprfen1.checked);
  EXPECT_EQ(f->board().SchwarzFarbe.value, 0x00112233u);
  EXPECT_EQ(f->board().WeissFarbe.value, 0x00FFFFFFu);
  EXPECT_EQ(f->Edit1.text, "Anna Ärger");
  EXPECT_EQ(f->EmailGegnerEdit().text, "bert@example.org");
  // "Spielfile" sets the load name only.
  EXPECT_EQ(f->files().LoadName, "/elsewhere/partie.kvz");
  // Compact again; the stored geometry applies after the layout switch.
  EXPECT_TRUE(f->Panel9.visible);
  EXPECT_EQ((std::array{f->Left, f->Top, f->Width, f->Height}), (std::array{10, 20, 343, 382}));
  // Back to normal brings the mail bar back ("Kompakt2" was false).
  f->SpeedButton2Click();
  EXPECT_TRUE(f->Panel8.visible);

  // Maximized at close: geometry stays as stored, the next start maximizes.
  f->windowState = WindowState::Maximized;
  f->Width = 1000;
  f->FormClose();
  auto g = start();
  EXPECT_EQ(g->windowState, WindowState::Maximized);
  EXPECT_EQ(g->Width, 343);
  g->settings().openKey(kSettingsKey, false);
  EXPECT_TRUE(g->settings().readBool("Brettmax"));
}

// A value of the wrong type is said, and the values after it are still read;
// at close it is written back only when the player changed what it sets.
TEST_F(FormTest, WrongTypeIsSaidTheRestIsReadAndNothingUnreadIsWrittenBack) {
  // A stored text longer than a field holds is cut at 255 characters.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "ÄB";
  writeSettings(
      "\"Gegner\"=\"" + longName + "\"\n"
      "\"Ich\"=\"Carla\"\n"
      "\"Autoload\"=\"ja\"\n"
      "\"Brettbreit\"=\"breit\"\n"
      "\"Bretttop\"=dword:00000005\n"
      "\"IchEmail\"=\"carla@example.org\"\n"
      "\"Zugpruefen\"=dword:00000000\n");
  {
    auto f = start();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, "Ungültiger Datentyp für 'Autoload'");
    EXPECT_EQ(dialogs_.messages[0].title, "Partiepost");
    EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(f->Edit3.text, longName.substr(0, 127 * 3 + 2));  // 127 x "ÄB", one "Ä"
    EXPECT_EQ(f->Edit1.text, "Carla");
    EXPECT_FALSE(f->Panel8.visible);
    EXPECT_EQ(f->Top, 5);  // read on past the bad values
    EXPECT_EQ(f->EmailMeineEdit.text, "carla@example.org");
    EXPECT_FALSE(f->board().Zugeprfen1.checked);
    EXPECT_FALSE(f->game().CheckBox2.checked());
    EXPECT_EQ(f->state().ListBox1.items.size(), 0u);
    f->FormClose();
  }
  SettingsStore r(settingsFile_);
  ASSERT_TRUE(r.openKey(kSettingsKey, false));
  EXPECT_EQ(r.readString("Autoload"), "ja");
  EXPECT_EQ(r.readString("Brettbreit"), "breit");
  EXPECT_EQ(r.readString("IchEmail"), "carla@example.org");
  EXPECT_EQ(r.readInteger("Bretttop"), 5);

  // Ticked by the player, the value is the player's again.
  dialogs_.messages.clear();
  {
    auto f = start();
    f->game().CheckBox2.setChecked(true);
    f->FormClose();
  }
  SettingsStore again(settingsFile_);
  ASSERT_TRUE(again.openKey(kSettingsKey, false));
  EXPECT_TRUE(again.readBool("Autoload"));
  EXPECT_EQ(again.readString("Brettbreit"), "breit");
}

TEST_F(FormTest, UnusableSettingsFolderStillStarts) {
  // The configuration folder is a plain file: the key cannot be created.
  fs::create_directories(dir_ / "blocked");
  std::ofstream(dir_ / "blocked" / "config") << "x";
  settingsFile_ = (dir_ / "blocked" / "config" / "settings.conf").string();
  auto f = start();
  ASSERT_FALSE(dialogs_.messages.empty());
  // The program's key, not its first missing parent, with the file and why.
  EXPECT_EQ(dialogs_.messages[0].text, "Erzeugung von Schlüssel \\SOFTWARE\\Kalvorin\\Schach misslungen "
                                       "(Einstellungsdatei " + settingsFile_ + ": Not a directory)");
  EXPECT_EQ((std::array{f->Width, f->Height}), (std::array{623, 438}));  // built-in size
  f->game().clickSquare({5, 2});
  f->game().clickSquare({5, 4});
  EXPECT_EQ(f->state().Label1.caption, "B E2 - E4");
}

TEST_F(FormTest, BothPlayersOfASharedFileSeeTheLastMoveMarked) {
  const std::string shared = (dir_ / "spiel.kvz").string();
  auto a = start();
  settingsFile_ = (dir_ / "config" / "other.conf").string();
  auto b = start();
  for (TSchach_Form* f : {a.get(), b.get()}) {
    f->files().SaveName = shared;
    f->game().CheckBox2.setChecked(true);
  }
  a->game().clickSquare({5, 2});
  a->game().clickSquare({5, 4});
  loop_.advance(Millis(100));
  for (TSchach_Form* f : {a.get(), b.get()}) {
    const BoardMarks m = f->board().marks();
    EXPECT_EQ(m.lastFrom, (game::Square{5, 2}));
    EXPECT_EQ(m.lastTo, (game::Square{5, 4}));
  }
  EXPECT_EQ(b->state().ListBox1.items.size(), 1u);
  b->game().clickSquare({7, 8});
  b->game().clickSquare({6, 6});
  loop_.advance(Millis(100));
  EXPECT_EQ(a->board().marks().lastTo, (game::Square{6, 6}));
  // A take-back marks the move before it.
  a->files().Button7Click();
  EXPECT_EQ(a->board().marks().lastTo, (game::Square{5, 4}));
}

TEST_F(FormTest, PieceFolderWithOnlySomeFiles) {
  fs::create_directories("Figuren2");
  std::ofstream("Figuren2/Bauer_w.gif") << "GIF89a";
  std::ofstream("Figuren2/Springer_s.gif") << "GIF89a";
  fs::create_directories("Figuren3");  // no Bauer_w.gif: its item stays hidden
  std::ofstream("Figuren3/Dame_w.gif") << "GIF89a";
  writeSettings("\"Figuren2\"=dword:00000001\n");
  auto f = start();
  BoardView& b = f->board();
  EXPECT_FALSE(b.FigurenVariante11.visible);
  EXPECT_TRUE(b.FigurenVariante21.visible);
  EXPECT_FALSE(b.FigurenVariante31.visible);
  for (int i = 0; i < kSeriesCount; ++i) {
    const std::string want = i == 0 ? "Figuren2/Bauer_w.gif" : i == 8 ? "Figuren2/Springer_s.gif" : "";
    EXPECT_EQ(b.pictures[std::size_t(i)].source, want) << kSeriesTitles[std::size_t(i)];
  }
  // Choosing a set ticks only its item; loading never changes the size.
  b.FormResize(335, 308);
  b.FigurenVariante31Click();
  EXPECT_EQ(b.pictures[4].source, "Figuren3/Dame_w.gif");
  EXPECT_EQ(b.pictures[0].source, "Figuren2/Bauer_w.gif");  // kept from before
  EXPECT_TRUE(b.FigurenVariante31.checked);
  EXPECT_FALSE(b.FigurenVariante21.checked);
  EXPECT_EQ(b.pictures[4].width, 21);
  EXPECT_EQ(b.pictures[4].height, 38);
  // Unticked fitting keeps the last fitted size.
  b.Figurengreanpassen1Click();
  b.FormResize(800, 800);
  EXPECT_EQ(b.pictures[4].width, 21);
}

TEST_F(FormTest, CommandLineGameIsLoadedInAnyCase) {
  std::ofstream("Partie.Kvz", std::ios::binary) << "B E2 - E4\r\nB E7 - E5\r\nZeit weiß: 00:01:02\r\n"
                                                   "Zeit schwarz: 00:00:03\r\nInvers: JA\r\n";
  auto f = start({"Partie.Kvz"});
  EXPECT_EQ(f->files().LoadName, "Partie.Kvz");
  EXPECT_EQ(f->state().ListBox2.items, std::vector<std::string>{"B E7 - E5"});
  EXPECT_EQ(f->game().Label5.caption, "00:01:02");
  EXPECT_TRUE(f->game().CheckBox1.checked());
  EXPECT_TRUE(f->board().turned());

  // A named file that is missing stays the load name and nothing is loaded.
  auto g = start({"fehlt.kvz"});
  EXPECT_EQ(g->files().LoadName, "fehlt.kvz");
  EXPECT_TRUE(g->state().ListBox1.items.empty());
}

// The games folder becomes the working folder: the piece folders are found
// there and a game file saved by name lands there, while a file named on the
// command line is still the one in the folder the program was started in.
TEST_F(FormTest, GamesFolderIsTheWorkingFolder) {
  const fs::path docs = dir_ / "Dokumente";
  const fs::path chosen = dir_ / "Schach" / "Partien";
  struct Case {
    const char* name;
    std::string setting;  // "Spielordner", empty for none
    fs::path want;
  };
  const Case cases[] = {
      {"default in the documents folder", "", docs / "Partiepost"},
      {"stored setting", chosen.string(), chosen},
      {"stored setting relative to the start", "Schach/relativ", dir_ / "Schach" / "relativ"},
  };
  std::ofstream("Partie.kvz", std::ios::binary) << "B E2 - E4\r\nB E7 - E5\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pp::test::WorkingDir back{dir_};
    fs::remove_all(c.want);
    fs::remove(settingsFile_);
    if (!c.setting.empty()) writeSettings("\"Spielordner\"=\"" + c.setting + "\"\n");
    fs::create_directories(c.want / "Figuren2");
    std::ofstream(c.want / "Figuren2" / "Bauer_w.gif") << "GIF89a";

    auto f = start({"Partie.kvz"}, docs.string());
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(fs::current_path(), c.want);
    EXPECT_EQ(f->GamesFolder, c.want.string());
    EXPECT_TRUE(f->board().FigurenVariante21.visible);
    EXPECT_EQ(f->files().LoadName, (dir_ / "Partie.kvz").string());
    EXPECT_EQ(f->state().ListBox2.items, std::vector<std::string>{"B E7 - E5"});

    // The next game saved under a plain name, and the folder kept for the next start.
    dialogs_.fileAnswers.push_back("spiel");
    f->files().Button5Click();
    EXPECT_TRUE(fs::exists(c.want / "spiel.kvz"));
    f->FormClose();
    f->settings().openKey(kSettingsKey, false);
    EXPECT_EQ(f->settings().readString("Spielordner"), c.want.string());
  }
}

TEST_F(FormTest, GamesFolderThatCannotBeMadeLeavesTheStartFolder) {
  std::ofstream(dir_ / "Dokumente") << "a file, not a folder";
  auto f = start({}, (dir_ / "Dokumente").string());
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].text.find((dir_ / "Dokumente" / "Partiepost").string()), std::string::npos);
  EXPECT_NE(dialogs_.messages[0].text.find(dir_.string()), std::string::npos);
  EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Warning);
  EXPECT_EQ(fs::current_path(), dir_);
  f->game().clickSquare({5, 2});
  f->game().clickSquare({5, 4});
  EXPECT_EQ(f->state().Label1.caption, "B E2 - E4");
}

void clicks(TSchach_Form& f, std::initializer_list<const char*> moves) {
  for (const char* m : moves) {
    f.game().clickSquare({m[0] - 'a' + 1, m[1] - '0'});
    f.game().clickSquare({m[2] - 'a' + 1, m[3] - '0'});
  }
}

std::string fileText(const fs::path& p) { return pp::test::readFile(p.string()); }

TEST_F(FormTest, TheStateLineAndPgnSavedWithTheNamesByColour) {
  auto f = start();
  f->Edit1.text = "Ich Selbst";
  f->Edit3.text = "Die \"Gegnerin\"";
  EXPECT_EQ(f->standText(), "");
  clicks(*f, {"f2f3", "e7e5", "g2g4", "d8h4"});
  EXPECT_EQ(f->standText(), "Schachmatt – Schwarz gewinnt");
  EXPECT_EQ(f->state().Label2.caption, "Schach");  // the move verdict stays as it was
  clicks(*f, {"e2e4"});
  EXPECT_EQ(f->grundText(), "Die Partie ist beendet");
  EXPECT_EQ(f->state().ListBox1.items.size(), 2u);

  dialogs_.fileAnswers.push_back((dir_ / "matt").string());  // no suffix: ".pgn" is added
  f->PGNspeichern1Click();
  const std::string pgn = fileText(dir_ / "matt.pgn");
  EXPECT_NE(pgn.find("[White \"Ich Selbst\"]\n[Black \"Die \\\"Gegnerin\\\"\"]\n[Result \"0-1\"]"), std::string::npos)
      << pgn;
  EXPECT_NE(pgn.find("\n\n1. f3 e5 2. g4 {[%clk 0:00:00]} 2... Qh4# {[%clk 0:00:00]} 0-1\n"), std::string::npos)
      << pgn;

  // With the board turned the own player has Black.
  f->game().CheckBox1.setChecked(true);
  dialogs_.fileAnswers.push_back((dir_ / "gedreht.pgn").string());
  f->PGNspeichern1Click();
  EXPECT_NE(fileText(dir_ / "gedreht.pgn").find("[White \"Die \\\"Gegnerin\\\"\"]\n[Black \"Ich Selbst\"]"),
            std::string::npos);
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(FormTest, PgnLoadedOrRefusedWithTheGameUnharmed) {
  auto f = start();
  clicks(*f, {"e2e4", "e7e5"});
  std::ofstream(dir_ / "bad.pgn") << "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc7 *";
  dialogs_.fileAnswers.push_back((dir_ / "bad.pgn").string());
  f->PGNladen1Click();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Zug 4. Bxc7 ist nach den Regeln nicht möglich.");
  EXPECT_EQ(f->state().ListBox1.items, std::vector<std::string>{"B E2 - E4"});

  std::ofstream(dir_ / "good.pgn") << "[White \"A\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {[%clk 0:01:02]} 4. Bxc6 dxc6 *";
  // The unsaved moves on the board are only given up when the player says so.
  dialogs_.fileAnswers.push_back((dir_ / "good.pgn").string());
  dialogs_.messageAnswers.push_back(MsgResult::No);
  f->PGNladen1Click();
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(dialogs_.messages[1].buttons, MsgButtons::YesNo);
  EXPECT_EQ(f->state().ListBox1.items, std::vector<std::string>{"B E2 - E4"});
  dialogs_.fileAnswers.push_back((dir_ / "good.pgn").string());
  dialogs_.messageAnswers.push_back(MsgResult::Yes);
  f->game().CheckBox1.setChecked(true);
  f->PGNladen1Click();
  EXPECT_TRUE(f->game().CheckBox1.checked());
  EXPECT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_EQ(f->state().ListBox1.items.front(), "L B5 x C6");
  EXPECT_EQ(f->state().ListBox2.items.front(), "B D7 x C6");
  EXPECT_EQ(f->game().Label6.caption, "00:01:02");
  EXPECT_EQ(f->state().Panel6.caption, "Zug:4");

  // Of several games the player picks one; a number that is none is said so.
  std::ofstream(dir_ / "two.pgn") << "1. e4 e5 *\n\n1. d4 d5 2. c4 *\n";
  dialogs_.messageAnswers.push_back(MsgResult::Yes);
  dialogs_.fileAnswers.push_back((dir_ / "two.pgn").string());
  dialogs_.inputAnswers.push_back("3");
  f->PGNladen1Click();
  EXPECT_EQ(dialogs_.messages.back().text, "Keine Partie 3 in der Datei (1 bis 2).");
  EXPECT_EQ(f->state().Panel6.caption, "Zug:4");
  dialogs_.fileAnswers.push_back((dir_ / "two.pgn").string());
  dialogs_.inputAnswers.push_back("2");
  f->PGNladen1Click();
  EXPECT_EQ(f->state().ListBox1.items.front(), "B C2 - C4");
}

}  // namespace
}  // namespace pp::app

namespace pp::app {
namespace {

// "automatisch senden und empfangen": a move on the board opens the
// composed send window by itself and then switches the automatic receipt on.
TEST_F(FormTest, AMoveSendsItselfWithAutomaticMail) {
  auto f = start();
  f->sendIniPath = (dir_ / "none.ini").string();
  f->EmailGegnerEdit().text = "bob@chess.test";
  f->Edit3.text = "Bob";
  f->game().CheckBox3.setChecked(true);
  std::vector<std::string> subjects;
  f->showSendWindow = [&](mailplay::TSmtpTestForm& w) {
    subjects.push_back(w.SubjectEdit.text);
    EXPECT_EQ(w.ToEdit.text, "bob@chess.test(Bob)");
    // The receipt is switched on after the window has closed.
    if (subjects.size() == 1) {
      EXPECT_FALSE(f->game().Timer4.enabled());
    }
    w.BitBtn1Click();
  };
  f->game().clickSquare({5, 2});
  f->game().clickSquare({5, 4});
  EXPECT_EQ(subjects, std::vector<std::string>{"KALVORINS-EMAIL-SCHACH: B E2 - E4"});
  EXPECT_EQ(f->GegnerAdresse, "bob@chess.test");
  EXPECT_TRUE(fs::exists(dir_ / "bob@chess.test.kvz"));
  EXPECT_TRUE(f->game().Timer4.enabled());
  EXPECT_EQ(f->game().Timer4.interval(), 60000);
  EXPECT_TRUE(f->game().SpeedButton5.visible);
  EXPECT_FALSE(f->game().SpeedButton6.visible);
  EXPECT_TRUE(f->files().Timer3.enabled());
  EXPECT_EQ(f->Label14.caption, "Zug nicht gesendet");  // closed with "Beenden"

  // Without the box only the button sends.
  f->game().CheckBox3.setChecked(false);
  f->game().clickSquare({5, 7});
  f->game().clickSquare({5, 5});
  EXPECT_EQ(subjects.size(), 1u);
  f->BitBtn2Click();
  EXPECT_EQ(subjects.back(), "KALVORINS-EMAIL-SCHACH: B E7 - E5");
  EXPECT_FALSE(f->files().Timer3.enabled());
}

}  // namespace
}  // namespace pp::app

namespace pp::app {
namespace {

// One screen, no "Save/Load": a take-back leaves no file under the sample
// address, so the next start does not bring back the position of that
// take-back as if it were a game by mail.
TEST_F(FormTest, ATakeBackLeavesNoStaleGameForTheNextStart) {
  {
    auto f = start();
    clicks(*f, {"e2e4", "e7e5"});
    f->files().Button7Click();
    EXPECT_EQ(f->state().ListBox2.items.size(), 0u);
    clicks(*f, {"e7e5", "g1f3"});
    f->FormClose();
  }
  EXPECT_FALSE(fs::exists(dir_ / (std::string(kSampleOpponentMail) + ".kvz")));
  auto g = start();
  EXPECT_TRUE(g->state().ListBox1.items.empty());
  // An address the player gave names the file, which a start then loads: a
  // game by mail goes on.
  g->EmailGegnerEdit().text = "bert@example.org";
  clicks(*g, {"d2d4", "d7d5"});
  g->files().Button7Click();
  g->FormClose();
  g.reset();
  EXPECT_TRUE(fs::exists(dir_ / "bert@example.org.kvz"));
  auto h = start();
  EXPECT_EQ(h->state().ListBox1.items, std::vector<std::string>{"B D2 - D4"});
}

// "Brettmax" says the window was maximized; minimized at close it was not.
TEST_F(FormTest, OnlyAMaximizedWindowStartsMaximized) {
  const struct {
    WindowState atClose;
    bool brettmax;
  } cases[] = {{WindowState::Normal, false}, {WindowState::Minimized, false}, {WindowState::Maximized, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.atClose));
    {
      auto f = start();
      f->Width = 700;
      f->FormClose();  // the normal geometry is stored
    }
    {
      auto f = start();
      f->windowState = c.atClose;
      if (c.atClose != WindowState::Normal) f->Width = 100;  // not the normal size: not stored
      f->FormClose();
    }
    auto g = start();
    EXPECT_EQ(g->windowState, c.brettmax ? WindowState::Maximized : WindowState::Normal);
    EXPECT_EQ(g->Width, 700);
    g->settings().openKey(kSettingsKey, false);
    EXPECT_EQ(g->settings().readBool("Brettmax"), c.brettmax);
    g->windowState = WindowState::Normal;
    g->FormClose();
  }
}

// Started with "Save/Load" and a shared file whose folder is not there yet:
// the game is tied to that file all the same and says it cannot reach it.
TEST_F(FormTest, ASharedGameStartedBeforeItsFolderIsThereSavesThere) {
  const std::string shared = (dir_ / "share" / "spiel.kvz").string();
  writeSettings("\"Autoload\"=dword:00000001\n\"Spielfile\"=\"" + shared + "\"\n\"Brettdrehen\"=dword:00000001\n");
  auto f = start();
  EXPECT_EQ(f->files().SaveName, shared);
  EXPECT_EQ(f->state().Label2.caption, "Gemeinsame Datei nicht erreichbar: " + shared);
  EXPECT_TRUE(f->game().CheckBox1.checked());
  clicks(*f, {"e2e4"});
  fs::create_directories(dir_ / "share");
  loop_.advance(Millis(100));
  EXPECT_FALSE(fs::exists(dir_ / "spiel.kvz"));
  EXPECT_EQ(pp::test::readFile(shared).substr(0, 11), "B E2 - E4\r\n");
  EXPECT_TRUE(f->game().CheckBox1.checked());
}

}  // namespace
}  // namespace pp::app
