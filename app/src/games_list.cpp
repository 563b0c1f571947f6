#include "pp/app/games_list.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace pp::app {

namespace {

using mailplay::GameState;

// Time left for sorting: a game without a control is never the most urgent.
int leftKey(const GamesRow& r, const mailplay::SideTime& t) { return r.hasControl ? t.left : INT_MAX; }

bool moreUrgent(const GamesRow& a, const GamesRow& b) {
  if (a.myMove != b.myMove) return a.myMove;
  const int la = leftKey(a, a.myMove ? a.mine : a.theirs);
  const int lb = leftKey(b, b.myMove ? b.mine : b.theirs);
  if (la != lb) return la < lb;
  // The longest wait first; a game without a known day last.
  const auto da = a.lastMoveDay.value_or(INT_MAX), db = b.lastMoveDay.value_or(INT_MAX);
  if (da != db) return da < db;
  return a.file < b.file;
}

int stateKey(const GamesRow& r) {
  if (r.state == GameState::OfferPending) return 0;
  if (!r.over) return 1;
  return 2 + static_cast<int>(r.result);
}

// <0, 0, >0 as a is before, beside or after b in a column's ascending order.
int compareBy(GamesColumn c, const GamesRow& a, const GamesRow& b) {
  auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : y < x ? 1 : 0; };
  switch (c) {
    case GamesColumn::Opponent:
      return cmp(a.name.empty() ? a.address : a.name, b.name.empty() ? b.address : b.name);
    case GamesColumn::Address: return cmp(a.address, b.address);
    case GamesColumn::Colour: return cmp(!a.playerWhite, !b.playerWhite);
    case GamesColumn::ToMove: return cmp(!a.myMove, !b.myMove);
    case GamesColumn::LastMove: return cmp(a.lastMove, b.lastMove);
    case GamesColumn::MoveNumber: return cmp(a.halfMoves, b.halfMoves);
    case GamesColumn::LastMoveDay: return cmp(a.lastMoveDay.value_or(INT_MAX), b.lastMoveDay.value_or(INT_MAX));
    case GamesColumn::MyUsed: return cmp(a.mine.used, b.mine.used);
    case GamesColumn::MyLeft: return cmp(leftKey(a, a.mine), leftKey(b, b.mine));
    case GamesColumn::TheirUsed: return cmp(a.theirs.used, b.theirs.used);
    case GamesColumn::TheirLeft: return cmp(leftKey(a, a.theirs), leftKey(b, b.theirs));
    case GamesColumn::State: return cmp(stateKey(a), stateKey(b));
  }
  return 0;
}

bool passes(GamesFilter f, const GamesRow& r) {
  switch (f) {
    case GamesFilter::All: return true;
    case GamesFilter::MyMove: return r.myMove;
    case GamesFilter::TheirMove: return !r.over && !r.myMove;
    case GamesFilter::OfferPending: return r.state == GameState::OfferPending;
    case GamesFilter::TimeTrouble:
      return r.alerts.remind || r.alerts.opponentSilent || r.alerts.whiteOverTime || r.alerts.blackOverTime;
  }
  return true;
}

}  // namespace

GamesRow gamesRow(const mailplay::GameEntry& g, mailplay::Day today, const mailplay::ClockSettings& settings) {
  GamesRow r;
  r.file = g.file;
  r.name = g.name;
  r.address = g.address;
  r.playerWhite = g.playerWhite;
  r.over = g.over || g.state == GameState::Finished;
  r.myMove = !r.over && mailplay::whiteToMove(g) == g.playerWhite;
  r.lastMove = g.lastMove;
  r.lastMoveMine = g.lastMoveMine;
  r.halfMoves = g.halfMoves;
  r.moveNumber = g.halfMoves / 2 + 1;
  r.lastMoveDay = g.lastMoveDay;
  r.hasControl = g.clock.control.kind != mailplay::TimeControl::Kind::None;
  const mailplay::ClockState st = mailplay::clockState(g.clock, today, settings);
  r.mine = g.playerWhite ? st.white : st.black;
  r.theirs = g.playerWhite ? st.black : st.white;
  r.state = g.state;
  r.result = g.result;
  r.end = g.end;
  r.offerMine = g.offerMine;
  if (!r.over) r.alerts = mailplay::clockAlerts(g.clock, st, g.playerWhite, today, settings);
  return r;
}

void GamesList::setGames(const std::vector<mailplay::GameEntry>& games, mailplay::Day today,
                         const mailplay::ClockSettings& settings) {
  all_.clear();
  all_.reserve(games.size());
  for (const auto& g : games) all_.push_back(gamesRow(g, today, settings));
  rebuild();
}

void GamesList::sortByUrgency() {
  column_.reset();
  ascending_ = true;
  rebuild();
}

void GamesList::sortBy(GamesColumn c) { sortBy(c, column_ == c ? !ascending_ : true); }

void GamesList::sortBy(GamesColumn c, bool ascending) {
  column_ = c;
  ascending_ = ascending;
  rebuild();
}

void GamesList::setFilter(GamesFilter f) {
  filter_ = f;
  rebuild();
}

void GamesList::setArchive(bool archive) {
  archive_ = archive;
  rebuild();
}

void GamesList::setShown(const std::string& file) {
  shown_ = file;
  for (auto& r : all_) r.shown = r.file == file;
  for (auto& r : view_) r.shown = r.file == file;
}

std::string GamesList::fileAt(int row) const {
  if (row < 0 || row >= static_cast<int>(view_.size())) return {};
  return view_[static_cast<std::size_t>(row)].file;
}

int GamesList::rowOf(const std::string& file) const {
  for (std::size_t i = 0; i < view_.size(); ++i)
    if (view_[i].file == file) return static_cast<int>(i);
  return -1;
}

void GamesList::rebuild() {
  view_.clear();
  for (auto& r : all_) {
    r.shown = !shown_.empty() && r.file == shown_;
    if (r.over == archive_ && passes(filter_, r)) view_.push_back(r);
  }
  std::sort(view_.begin(), view_.end(), [this](const GamesRow& a, const GamesRow& b) {
    if (column_) {
      const int c = compareBy(*column_, a, b);
      if (c != 0) return ascending_ ? c < 0 : c > 0;
    }
    return moreUrgent(a, b);
  });
}

}  // namespace pp::app
