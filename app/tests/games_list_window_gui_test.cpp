// The games list window driven as a player drives it: header clicks, the
// filter, the archive, double-click and Enter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "games_list_window.h"

namespace {

using namespace pp::app;
using namespace pp::mailplay;

const Day kToday = dayFromCivil(2027, 3, 20);

GameEntry game(const std::string& address, bool playerWhite, int halfMoves, int waiting, int perMove) {
  GameEntry g;
  g.file = address + ".kvz";
  g.address = address;
  g.playerWhite = playerWhite;
  g.halfMoves = halfMoves;
  if (halfMoves) g.lastMove = "B E2 - E4";
  if (perMove) g.clock.control = {TimeControl::Kind::DaysPerMove, 0, perMove};
  g.clock.start = kToday - waiting - halfMoves;
  for (int i = 0; i < halfMoves; ++i) g.clock.moves.push_back({g.clock.start + i + 1, g.clock.start + i + 1});
  if (halfMoves) g.lastMoveDay = kToday - waiting;
  return g;
}

class GamesListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<GameEntry> games{
        game("carl@x", true, 3, 2, 10),    // the opponent's move
        game("anna@x", true, 2, 8, 10),    // the player's move, 2 days left
        game("bert@x", false, 1, 1, 10),   // the player's move (Black), 9 days left
    };
    games[2].name = "Bert\x1b]0;pwned\x07";
    GameEntry over = game("dora@x", true, 41, 5, 0);
    over.over = true;
    over.state = GameState::Finished;
    over.result = GameResult::BlackWins;
    games.push_back(over);
    model.setGames(games, kToday);
    model.setShown("bert@x.kvz");
    window = std::make_unique<GamesListWindow>(model);
    window->onChosen = [this](const std::string& f) { chosen.push_back(f); };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    table = window->findChild<QTreeWidget*>("games");
    ASSERT_TRUE(table);
  }
  std::vector<QString> column(GamesColumn c) const {
    std::vector<QString> out;
    for (int i = 0; i < table->topLevelItemCount(); ++i) out.push_back(table->topLevelItem(i)->text(static_cast<int>(c)));
    return out;
  }
  void clickHeader(GamesColumn c) {
    QHeaderView* h = table->header();
    const int s = static_cast<int>(c);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(s) + h->sectionSize(s) / 2, h->height() / 2));
  }
  QPoint rowCentre(int row) const { return table->visualItemRect(table->topLevelItem(row)).center(); }

  GamesList model;
  std::unique_ptr<GamesListWindow> window;
  QTreeWidget* table = nullptr;
  std::vector<std::string> chosen;
};

TEST_F(GamesListWindowTest, RowsByUrgencyWithTheirColumns) {
  EXPECT_EQ(window->windowTitle(), "Partien");
  EXPECT_TRUE(window->isWindow());
  EXPECT_FALSE(window->isModal());
  ASSERT_EQ(table->topLevelItemCount(), 3);
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"anna@x", "bert@x", "carl@x"}));
  const QTreeWidgetItem* anna = table->topLevelItem(0);
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::ToMove)), "ich");
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::Colour)), QString::fromUtf8("Wei\xC3\x9F"));
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::MoveNumber)), "2");
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::LastMoveDay)), "12.03.2027");
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::MyLeft)), "2");
  EXPECT_EQ(anna->text(static_cast<int>(GamesColumn::LastMove)), "B E2 - E4");
  // A name from a mail shows no control character; the game on the board is marked.
  const QTreeWidgetItem* bert = table->topLevelItem(1);
  EXPECT_EQ(bert->text(static_cast<int>(GamesColumn::Opponent)), "Bert ]0;pwned ");
  EXPECT_TRUE(bert->font(0).bold());
  EXPECT_FALSE(anna->font(0).bold());
  EXPECT_EQ(table->topLevelItem(2)->text(static_cast<int>(GamesColumn::ToMove)), "Gegner");
  for (int c = 0; c < kGamesColumns; ++c)
    EXPECT_EQ(table->headerItem()->text(c), GamesListWindow::columnCaption(static_cast<GamesColumn>(c)));
}

TEST_F(GamesListWindowTest, AHeaderClickSortsAndASecondTurnsTheOrder) {
  clickHeader(GamesColumn::MyLeft);
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"anna@x", "bert@x", "carl@x"}));
  clickHeader(GamesColumn::MoveNumber);
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"bert@x", "anna@x", "carl@x"}));
  EXPECT_EQ(table->header()->sortIndicatorSection(), static_cast<int>(GamesColumn::MoveNumber));
  EXPECT_EQ(table->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  clickHeader(GamesColumn::MoveNumber);
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"carl@x", "anna@x", "bert@x"}));
  EXPECT_EQ(table->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  QTest::mouseClick(window->findChild<QPushButton*>("urgency"), Qt::LeftButton);
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"anna@x", "bert@x", "carl@x"}));
  EXPECT_FALSE(model.sortColumn().has_value());
}

TEST_F(GamesListWindowTest, TheFilterAndTheArchive) {
  auto* filter = window->findChild<QComboBox*>("filter");
  ASSERT_TRUE(filter);
  filter->setFocus();
  QTest::keyClick(filter, Qt::Key_Down);  // "Ich am Zug"
  EXPECT_EQ(filter->currentText(), "Ich am Zug");
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"anna@x", "bert@x"}));
  QTest::keyClick(filter, Qt::Key_Down);  // "Gegner am Zug"
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"carl@x"}));
  QTest::keyClick(filter, Qt::Key_Up);
  QTest::keyClick(filter, Qt::Key_Up);  // "Alle"

  auto* archive = window->findChild<QCheckBox*>("archive");
  ASSERT_TRUE(archive);
  QTest::mouseClick(archive, Qt::LeftButton);
  ASSERT_TRUE(archive->isChecked());
  EXPECT_EQ(column(GamesColumn::Address), (std::vector<QString>{"dora@x"}));
  EXPECT_EQ(table->topLevelItem(0)->text(static_cast<int>(GamesColumn::State)), "0-1");
  EXPECT_EQ(table->topLevelItem(0)->text(static_cast<int>(GamesColumn::ToMove)), QString::fromUtf8("\xE2\x80\x93"));
  QTest::mouseClick(archive, Qt::LeftButton);
  EXPECT_EQ(table->topLevelItemCount(), 3);
}

TEST_F(GamesListWindowTest, DoubleClickAndEnterChooseAGame) {
  // A double-click as the system delivers it: a click, then the second press.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(2));
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rowCentre(2));
  EXPECT_EQ(chosen, (std::vector<std::string>{"carl@x.kvz"}));

  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));  // a single click chooses nothing
  EXPECT_EQ(chosen.size(), 1u);
  table->setFocus();
  table->setCurrentItem(table->topLevelItem(1));
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(chosen, (std::vector<std::string>{"carl@x.kvz", "bert@x.kvz"}));

  // The chosen row stays chosen when the order changes.
  table->setCurrentItem(table->topLevelItem(2));
  clickHeader(GamesColumn::Address);
  clickHeader(GamesColumn::Address);  // carl, bert, anna
  EXPECT_EQ(table->indexOfTopLevelItem(table->currentItem()), 0);
  QTest::keyClick(table, Qt::Key_Enter);
  EXPECT_EQ(chosen.back(), "carl@x.kvz");
}

}  // namespace
