// The "Partien" window from the main window: opened by its button and the
// board's menu, a chosen game loaded onto the board (after a question when
// moves would go), the board's game marked; and "Neue Partie".
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "pp/mailplay/games_index.h"
#include "pp/platform/file_io.h"
#include "program_fixture.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

class GamesWindow : public test::ProgramTest {
 protected:
  static std::string game(const std::string& moves) {
    return moves + "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
  }
  QTreeWidgetItem* row(QTreeWidget* t, const std::string& file) {
    for (int i = 0; i < t->topLevelItemCount(); ++i)
      if (t->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() == file) return t->topLevelItem(i);
    return nullptr;
  }
};

TEST_F(GamesWindow, AChosenGameComesOntoTheBoardAndIsMarked) {
  Program& p = start();
  ASSERT_TRUE(writeFileAtomic("anna@example.org.kvz", game("B E2 - E4\r\n")).ok);
  ASSERT_TRUE(writeFileAtomic("anna@example.org.kvz-2.kvz", game("B D2 - D4\r\nB D7 - D5\r\n")).ok);
  click("G1");
  click("F3");  // a move on the board no file holds
  ASSERT_EQ(newest("ListBox1"), "S G1 - F3");
  auto* button = p.window.findChild<QPushButton*>("PartienButton");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  GamesListWindow* w = p.window.gamesWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  auto* table = w->findChild<QTreeWidget*>("games");
  ASSERT_NE(table, nullptr);
  ASSERT_NE(row(table, "anna@example.org.kvz"), nullptr);
  ASSERT_NE(row(table, "anna@example.org.kvz-2.kvz"), nullptr);

  struct Case {
    const char* what;
    MsgResult answer;
    std::string newest;  // White's newest move on the board afterwards
    bool marked;         // the second game's row in bold
  } cases[] = {
      {"the player keeps his move", MsgResult::No, "S G1 - F3", false},
      {"the player lets it go", MsgResult::Yes, "B D2 - D4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {c.answer};
    table->setCurrentItem(row(table, "anna@example.org.kvz-2.kvz"));
    QTest::keyClick(table, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(dialogs_.messages.size(), 1u) << "asked before the move goes";
    EXPECT_EQ(newest("ListBox1"), c.newest);
    table = w->findChild<QTreeWidget*>("games");
    ASSERT_NE(row(table, "anna@example.org.kvz-2.kvz"), nullptr);
    EXPECT_EQ(row(table, "anna@example.org.kvz-2.kvz")->font(0).bold(), c.marked);
  }
  EXPECT_EQ(p.form.files().LoadName, "anna@example.org.kvz-2.kvz");
  EXPECT_EQ(p.form.EmailGegnerEdit().text, "anna@example.org");
  EXPECT_FALSE(row(table, "anna@example.org.kvz")->font(0).bold());
  // The other game, from the list again: nothing unsaved, nothing asked.
  dialogs_.messages.clear();
  table->setCurrentItem(row(table, "anna@example.org.kvz"));
  QTest::keyClick(table, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_EQ(readWholeFile("anna@example.org.kvz-2.kvz", 1 << 20).bytes, game("B D2 - D4\r\nB D7 - D5\r\n"))
      << "opening a game writes nothing into the other";
}

TEST_F(GamesWindow, ANewGameFromTheBoardsMenuGetsAFileOfItsOwn) {
  Program& p = start();
  ASSERT_TRUE(writeFileAtomic("anna@example.org.kvz", game("B E2 - E4\r\n")).ok);
  p.form.EmailGegnerEdit().text = "anna@example.org";
  QAction* action = p.window.findChild<QAction*>("NeuePartie1");
  ASSERT_NE(action, nullptr);
  action->trigger();
  QApplication::processEvents();
  EXPECT_EQ(p.form.files().LoadName, "anna@example.org.kvz-2.kvz");
  EXPECT_TRUE(fs::exists("anna@example.org.kvz-2.kvz"));
  EXPECT_EQ(newest("ListBox1"), "");
  EXPECT_EQ(readWholeFile("anna@example.org.kvz", 1 << 20).bytes, game("B E2 - E4\r\n")) << "the first game stays";
  mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  ASSERT_NE(games.index.byFile("anna@example.org.kvz-2.kvz"), nullptr);
  EXPECT_EQ(games.index.byFile("anna@example.org.kvz-2.kvz")->address, "anna@example.org");
  QAction* list = p.window.findChild<QAction*>("Partien1");
  ASSERT_NE(list, nullptr);
  list->trigger();
  ASSERT_NE(p.window.gamesWindow(), nullptr);
  EXPECT_TRUE(p.window.gamesWindow()->isVisible());
}

}  // namespace
}  // namespace pp::app
