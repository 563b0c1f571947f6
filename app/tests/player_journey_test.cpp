// What a player sees of the main window while one of its own windows is up,
// on the real widgets of the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "pp/testing/file_bytes.h"
#include "program_fixture.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

using PlayerJourneyTest = test::ProgramTest;

// With "automatisch senden und empfangen" the send window opens from the
// move itself. The player checks behind it what is being sent: the move,
// the move list and the turn must already show it, not its first click.
TEST_F(PlayerJourneyTest, TheMoveIsOnTheBoardBehindTheSendWindowItOpened) {
  Program& p = start();
  mailSettings("[Data]\nHostName=127.0.0.1\nPort=1\n", "alice@chess.test", "bob@chess.test");
  auto* mailBar = p.window.findChild<QToolButton*>("SpeedButton3");  // "✉"
  QTest::mouseClick(mailBar, Qt::LeftButton);
  QTest::mouseClick(p.window.findChild<QCheckBox*>("CheckBox3"), Qt::LeftButton);
  ASSERT_TRUE(p.form.game().CheckBox3.checked());

  click("E2");
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text("Label1"), "B E2 - E4");
    EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
    EXPECT_EQ(text("LabelAmZug"), "Schwarz am Zug");
    seen = true;
    QTest::mouseClick(w->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);  // "Beenden"
  });
  click("E4");
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A player of a shared-file game closes the program in the middle of the
// game and starts it again: the game comes back, the board is turned as that
// player left it, and the next move still goes into the shared file, not
// into a file of the program's own.
TEST_F(PlayerJourneyTest, ARestartInTheMiddleOfASharedFileGame) {
  const fs::path shared = dir_ / "netz" / "partie.kvz";
  fs::create_directories(shared.parent_path());
  {
    Program& p = start();
    dialogs_.fileAnswers.push_back(shared.string());
    p.window.button("Button5")->click();  // "Speichern"
    ASSERT_TRUE(fs::exists(shared));
    QTest::mouseClick(p.window.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);  // "Brett drehen"
    QTest::mouseClick(p.window.findChild<QCheckBox*>("CheckBox2"), Qt::LeftButton);  // "Save/Load"
    click("E2");
    click("E4");
    ASSERT_EQ(newest("ListBox1"), "B E2 - E4");
    p.window.close();
    program_.reset();
  }
  Program& p = start();
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_TRUE(p.window.findChild<QCheckBox*>("CheckBox1")->isChecked());
  EXPECT_TRUE(p.window.findChild<QCheckBox*>("CheckBox2")->isChecked());
  click("E7");
  click("E5");
  ASSERT_EQ(newest("ListBox2"), "B E7 - E5");
  const std::string file = pp::test::readFile(shared.string());
  EXPECT_NE(file.find("B E7 - E5\r\n"), std::string::npos) << file;
}

// A game by mail, closed while the opponent's move is on the board and not
// yet answered: started again, the program shows that game, with the board
// turned as its player left it. An empty board here would be answered with
// a new game mailed over the opponent's.
TEST_F(PlayerJourneyTest, ARestartInTheMiddleOfAGameByMail) {
  std::ofstream(dir_ / "anna@chess.test.kvz", std::ios::binary)
      << "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nZeit wei\xDF: 00:01:02\r\nZeit schwarz: 00:00:30\r\nInvers: NEIN\r\n";
  {
    Program& p = start();
    dialogs_.fileAnswers.push_back((dir_ / "anna@chess.test.kvz").string());
    p.window.button("Button6")->click();  // "Laden", as a receipt loads it
    ASSERT_EQ(newest("ListBox1"), "S G1 - F3");
    QTest::mouseClick(p.window.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);  // Black's view
    p.window.close();
    program_.reset();
  }
  Program& p = start();
  EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
  EXPECT_EQ(newest("ListBox2"), "B E7 - E5");
  EXPECT_EQ(text("Label5"), "00:01:02");
  EXPECT_TRUE(p.window.findChild<QCheckBox*>("CheckBox1")->isChecked());
  EXPECT_EQ(p.form.EmailGegnerEdit().text, "anna@chess.test");
}

}  // namespace
}  // namespace pp::app
