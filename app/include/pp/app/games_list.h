#pragma once
// The games list ("Partien") as a plain object: one row per game of the
// games index, sorted by urgency unless the player sorts by a column,
// filtered by state, running games and finished ones (the archive) apart.
// The window only shows the rows and hands clicks back.

#include <optional>
#include <string>
#include <vector>

#include "pp/mailplay/corr_clock.h"
#include "pp/mailplay/games_index.h"

namespace pp::app {

enum class GamesColumn {
  Opponent,    // name, else address
  Address,
  Colour,      // the player's
  ToMove,      // the player's move or the opponent's
  LastMove,
  MoveNumber,
  LastMoveDay,
  MyUsed,
  MyLeft,
  TheirUsed,
  TheirLeft,
  State,
};
inline constexpr int kGamesColumns = 12;

enum class GamesFilter {
  All,
  MyMove,         // the player is to move
  TheirMove,      // the opponent is to move
  OfferPending,   // an offer waits for an answer
  TimeTrouble,    // a reminder, a silent opponent or a time claim
};

struct GamesRow {
  std::string file, name, address;
  bool playerWhite = true;
  bool myMove = false;  // false too for a finished game
  bool over = false;
  std::string lastMove;  // empty: none
  bool lastMoveMine = false;
  int halfMoves = 0;
  int moveNumber = 1;    // the number of the move now being played
  std::optional<mailplay::Day> lastMoveDay;
  bool hasControl = false;
  mailplay::SideTime mine, theirs;
  mailplay::GameState state = mailplay::GameState::Running;
  mailplay::GameResult result = mailplay::GameResult::None;
  mailplay::GameEnd end = mailplay::GameEnd::None;
  bool offerMine = false;
  mailplay::ClockAlerts alerts;
  bool shown = false;  // the game on the board
};

// A row of a game as of `today`.
GamesRow gamesRow(const mailplay::GameEntry& g, mailplay::Day today, const mailplay::ClockSettings& settings = {});

class GamesList {
 public:
  // The games and the day their clocks are counted to; keeps the sorting,
  // the filter and the view.
  void setGames(const std::vector<mailplay::GameEntry>& games, mailplay::Day today,
                const mailplay::ClockSettings& settings = {});
  // By urgency: the player's move first, then the least time left of the
  // side to move, then the longest wait since the last move.
  void sortByUrgency();
  // By a column; the same column again turns the order round. Ties keep
  // the urgency order.
  void sortBy(GamesColumn c);
  void sortBy(GamesColumn c, bool ascending);
  std::optional<GamesColumn> sortColumn() const { return column_; }  // nullopt: urgency
  bool ascending() const { return ascending_; }

  void setFilter(GamesFilter f);
  GamesFilter filter() const { return filter_; }
  // The archive: the finished games only; otherwise the games still running.
  void setArchive(bool archive);
  bool archive() const { return archive_; }

  // Which game is on the board (a bare file name; empty for none).
  void setShown(const std::string& file);

  // The rows on view, in their order.
  const std::vector<GamesRow>& rows() const { return view_; }
  // The game of a row on view; empty when there is no such row.
  std::string fileAt(int row) const;
  // The row on view of a game, or -1.
  int rowOf(const std::string& file) const;

 private:
  void rebuild();
  std::vector<GamesRow> all_;
  std::vector<GamesRow> view_;
  std::optional<GamesColumn> column_;
  bool ascending_ = true;
  GamesFilter filter_ = GamesFilter::All;
  bool archive_ = false;
  std::string shown_;
};

}  // namespace pp::app
