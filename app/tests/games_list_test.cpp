#include "pp/app/games_list.h"

#include <gtest/gtest.h>

namespace {

using namespace pp::app;
using namespace pp::mailplay;

const Day kToday = dayFromCivil(2027, 3, 20);

// A game whose side to move got the move `waiting` days ago.
GameEntry game(const std::string& file, bool playerWhite, int halfMoves, int waiting, TimeControl control = {}) {
  GameEntry g;
  g.file = file;
  g.address = file.substr(0, file.find(".kvz"));
  g.playerWhite = playerWhite;
  g.halfMoves = halfMoves;
  g.lastMove = halfMoves ? "B E2 - E4" : "";
  g.clock.control = control;
  g.clock.start = kToday - waiting - halfMoves;
  for (int i = 0; i < halfMoves; ++i) {
    const Day d = g.clock.start + i + 1;
    g.clock.moves.push_back({d, d});
  }
  if (halfMoves) g.lastMoveDay = g.clock.moves.back().sent;
  return g;
}

GameEntry finished(const std::string& file, GameResult result) {
  GameEntry g = game(file, true, 40, 3);
  g.over = true;
  g.state = GameState::Finished;
  g.result = result;
  return g;
}

std::vector<std::string> files(const GamesList& l) {
  std::vector<std::string> out;
  for (const auto& r : l.rows()) out.push_back(r.file);
  return out;
}

const TimeControl kTen{TimeControl::Kind::DaysPerMove, 0, 10};

std::vector<GameEntry> someGames() {
  return {
      game("a@x.kvz", true, 2, 5, kTen),    // my move, 5 days left
      game("b@x.kvz", false, 3, 9, kTen),   // my move (Black), 1 day left
      game("c@x.kvz", true, 3, 10, kTen),   // their move, 0 days left
      game("d@x.kvz", true, 4, 20),         // my move, no control, waiting 20 days
      game("e@x.kvz", true, 6, 2),          // my move, no control, waiting 2 days
      game("f@x.kvz", false, 2, 1, kTen),   // their move, 9 days left
      finished("g@x.kvz", GameResult::Draw),
      finished("h@x.kvz", GameResult::WhiteWins),
  };
}

TEST(GamesList, UrgencyFirstThePlayersMoveThenTheTimeLeft) {
  GamesList l;
  l.setGames(someGames(), kToday);
  EXPECT_FALSE(l.sortColumn().has_value());
  EXPECT_EQ(files(l), (std::vector<std::string>{"b@x.kvz", "a@x.kvz", "d@x.kvz", "e@x.kvz", "c@x.kvz", "f@x.kvz"}));
  const GamesRow& b = l.rows()[0];
  EXPECT_TRUE(b.myMove);
  EXPECT_FALSE(b.playerWhite);
  EXPECT_EQ(b.moveNumber, 2);
  EXPECT_EQ(b.mine.left, 1);
  EXPECT_TRUE(b.alerts.remind);
  const GamesRow& c = l.rows()[4];
  EXPECT_FALSE(c.myMove);
  EXPECT_EQ(c.theirs.left, 0);
}

TEST(GamesList, SortingByAColumnAndTurningItRound) {
  GamesList l;
  std::vector<GameEntry> games = someGames();
  games[0].name = "Zora";
  games[3].name = "Anton";
  l.setGames(games, kToday);
  const struct {
    GamesColumn column;
    std::vector<std::string> ascending;
  } cases[] = {
      // Names before addresses here only because capitals sort first.
      {GamesColumn::Opponent, {"d@x.kvz", "a@x.kvz", "b@x.kvz", "c@x.kvz", "e@x.kvz", "f@x.kvz"}},
      {GamesColumn::Address, {"a@x.kvz", "b@x.kvz", "c@x.kvz", "d@x.kvz", "e@x.kvz", "f@x.kvz"}},
      // Ties keep the urgency order.
      {GamesColumn::Colour, {"a@x.kvz", "d@x.kvz", "e@x.kvz", "c@x.kvz", "b@x.kvz", "f@x.kvz"}},
      {GamesColumn::MoveNumber, {"a@x.kvz", "f@x.kvz", "b@x.kvz", "c@x.kvz", "d@x.kvz", "e@x.kvz"}},
      {GamesColumn::MyLeft, {"b@x.kvz", "a@x.kvz", "c@x.kvz", "f@x.kvz", "d@x.kvz", "e@x.kvz"}},
      {GamesColumn::TheirLeft, {"c@x.kvz", "f@x.kvz", "b@x.kvz", "a@x.kvz", "d@x.kvz", "e@x.kvz"}},
      {GamesColumn::LastMoveDay, {"d@x.kvz", "c@x.kvz", "b@x.kvz", "a@x.kvz", "e@x.kvz", "f@x.kvz"}},
  };
  for (const auto& c : cases) {
    l.sortBy(c.column);
    EXPECT_EQ(l.sortColumn(), c.column);
    EXPECT_TRUE(l.ascending());
    EXPECT_EQ(files(l), c.ascending) << static_cast<int>(c.column);
    l.sortBy(c.column);  // the same column again
    EXPECT_FALSE(l.ascending());
    if (c.column == GamesColumn::Address) {
      std::vector<std::string> back(c.ascending.rbegin(), c.ascending.rend());
      EXPECT_EQ(files(l), back);
    }
    l.sortBy(c.column);
    EXPECT_TRUE(l.ascending());
  }
  l.sortByUrgency();
  EXPECT_EQ(files(l).front(), "b@x.kvz");
  // A new set of games keeps the chosen order.
  l.sortBy(GamesColumn::Address, false);
  l.setGames(games, kToday + 1);
  EXPECT_EQ(files(l).front(), "f@x.kvz");
}

TEST(GamesList, FiltersAndTheArchive) {
  std::vector<GameEntry> games = someGames();
  games[5].state = GameState::OfferPending;
  games[5].offer = MailOffer{OfferKind::DrawOffer, 2};
  games[5].offerMine = true;
  GamesList l;
  l.setGames(games, kToday);
  const struct {
    GamesFilter filter;
    std::vector<std::string> running, archive;
  } cases[] = {
      {GamesFilter::All, {"b@x.kvz", "a@x.kvz", "d@x.kvz", "e@x.kvz", "c@x.kvz", "f@x.kvz"}, {"g@x.kvz", "h@x.kvz"}},
      {GamesFilter::MyMove, {"b@x.kvz", "a@x.kvz", "d@x.kvz", "e@x.kvz"}, {}},
      {GamesFilter::TheirMove, {"c@x.kvz", "f@x.kvz"}, {}},
      {GamesFilter::OfferPending, {"f@x.kvz"}, {}},
      // b has under two days left; d waits 20 days for the player, but without a control.
      {GamesFilter::TimeTrouble, {"b@x.kvz"}, {}},
  };
  for (const auto& c : cases) {
    l.setArchive(false);
    l.setFilter(c.filter);
    EXPECT_EQ(files(l), c.running) << static_cast<int>(c.filter);
    l.setArchive(true);
    EXPECT_TRUE(l.archive());
    EXPECT_EQ(files(l), c.archive) << static_cast<int>(c.filter);
  }
  l.setFilter(GamesFilter::All);
  l.setArchive(true);
  l.sortBy(GamesColumn::State);
  EXPECT_EQ(files(l), (std::vector<std::string>{"h@x.kvz", "g@x.kvz"}));  // 1-0 before the draw
  EXPECT_FALSE(l.rows()[0].myMove);

  // A silent opponent is time trouble too.
  games.push_back(game("s@x.kvz", true, 1, 15));
  l.setArchive(false);
  l.setFilter(GamesFilter::TimeTrouble);
  l.setGames(games, kToday);
  EXPECT_EQ(files(l), (std::vector<std::string>{"b@x.kvz", "s@x.kvz"}));
  EXPECT_TRUE(l.rows()[1].alerts.opponentSilent);
}

TEST(GamesList, TheGameOnTheBoardAndRowsByNumber) {
  GamesList l;
  l.setGames(someGames(), kToday);
  l.setShown("a@x.kvz");
  ASSERT_EQ(l.rowOf("a@x.kvz"), 1);
  EXPECT_TRUE(l.rows()[1].shown);
  EXPECT_FALSE(l.rows()[0].shown);
  l.sortBy(GamesColumn::Address);
  EXPECT_EQ(l.rowOf("a@x.kvz"), 0);
  EXPECT_TRUE(l.rows()[0].shown);  // the mark follows the game
  l.setGames(someGames(), kToday);
  EXPECT_TRUE(l.rows()[0].shown);  // and survives new rows
  EXPECT_EQ(l.fileAt(0), "a@x.kvz");
  for (int bad : {-1, 6, 1000}) EXPECT_EQ(l.fileAt(bad), "") << bad;
  EXPECT_EQ(l.rowOf("g@x.kvz"), -1);  // in the archive, not on view
  EXPECT_EQ(l.rowOf("nobody.kvz"), -1);
}

}  // namespace
