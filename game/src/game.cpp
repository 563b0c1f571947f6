// The game value: plays moves by the rules and keeps what the end of the
// game is judged on.
#include "pp/game/game.h"

namespace pp::game {

Game::Game() : Game(Position::start()) {}

Game::Game(const Position& start) : start_(start) {
  positions_.push_back(start);
  keys_.push_back(start.repetitionKey());
  judge();
}

void Game::judge() {
  // The keys before the current position.
  state_ = partiestand(positions_.back(), std::span<const std::uint64_t>(keys_).first(keys_.size() - 1));
}

namespace {
// A pawn reaching the last row without a named piece becomes a queen.
Move completed(const Position& p, Move m) {
  if (m.promotes() || !onBoard(m.from)) return m;
  const auto mover = p.at(m.from);
  if (mover && mover->art == Art::Bauer && m.to.y == (mover->weiss ? 8 : 1)) m.promotion = Art::Dame;
  return m;
}
}  // namespace

Ablehnung Game::refusal(Move m) const {
  if (state_.vorbei()) return Ablehnung::abPartieVorbei;
  return ablehnungsgrund(position(), completed(position(), m));
}

Verdict Game::play(Move m) { return playMove(m, false); }

Verdict Game::playIgnoringEnd(Move m) { return playMove(m, true); }

Verdict Game::playMove(Move m, bool ignoreEnd) {
  Verdict v;
  const Position& now = position();
  m = completed(now, m);
  const auto c = state_.vorbei() && !ignoreEnd ? std::nullopt : now.legal(m);
  if (!c) {
    v.urteil = Urteil::Fehler;
    v.grund = ignoreEnd ? ablehnungsgrund(now, m) : refusal(m);
    if (v.grund == Ablehnung::abKeine) v.grund = Ablehnung::abZugregel;
    return v;
  }
  v.enPassant = now.isEnPassant(*c);
  Position next = now;
  next.make(*c);
  v.urteil = next.inCheck() ? Urteil::Schach : Urteil::Korrekt;
  moves_.push_back(m);
  keys_.push_back(next.repetitionKey());
  positions_.push_back(next);
  judge();
  return v;
}

bool Game::undo() {
  if (moves_.empty()) return false;
  moves_.pop_back();
  positions_.pop_back();
  keys_.pop_back();
  judge();
  return true;
}

std::vector<Move> Game::legalMoves() const {
  if (state_.vorbei()) return {};
  return position().legalMoveList();
}

}  // namespace pp::game
