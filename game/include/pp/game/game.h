#pragma once
// A game as a value: where it started, the moves played, the keys of the
// positions passed (for repetitions) and each side's clock in seconds.
// play() judges a move by the rules, makes it and works out once how the
// game stands in the position it reached.

#include <cstdint>
#include <span>
#include <vector>

#include "pp/game/move.h"
#include "pp/game/position.h"
#include "pp/game/verdict.h"

namespace pp::game {

// What play() said of a move.
struct Verdict {
  // Korrekt or Schach when the move was made, Fehler when it was refused.
  Urteil urteil = Urteil::Keins;
  Ablehnung grund = Ablehnung::abKeine;  // why it was refused
  bool enPassant = false;                // it took en passant
  bool accepted() const { return urteil == Urteil::Korrekt || urteil == Urteil::Schach; }
};

class Game {
 public:
  Game();  // the start position
  explicit Game(const Position& start);

  // Plays m when the rules allow it in the current position and the game is
  // not over. A pawn move to the last row without a piece becomes a queen
  // (what the window's choice offers first); a piece named on any other move
  // is refused.
  Verdict play(Move m);
  // play() by the rules of the position alone, also after an automatic draw
  // ended the game: a record kept without move checking may go on past it.
  Verdict playIgnoringEnd(Move m);
  // Why m would be refused now (abKeine: it would be played).
  Ablehnung refusal(Move m) const;
  // Takes the last move back; false when there is none.
  bool undo();

  const Position& start() const { return start_; }
  const Position& position() const { return positions_.back(); }
  const std::vector<Move>& moves() const { return moves_; }
  // The position after the first `ply` moves (0: the start).
  const Position& positionAt(std::size_t ply) const { return positions_[ply]; }
  const Partiestand& state() const { return state_; }
  // The legal moves now (none once the game is over), sorted.
  std::vector<Move> legalMoves() const;

  int seconds(bool weiss) const { return seconds_[weiss ? 0 : 1]; }
  void setSeconds(bool weiss, int s) { seconds_[weiss ? 0 : 1] = s; }

 private:
  void judge();
  Verdict playMove(Move m, bool ignoreEnd);

  Position start_;
  std::vector<Move> moves_;
  std::vector<Position> positions_;  // start, then after each move
  std::vector<std::uint64_t> keys_;  // repetition key of each of positions_
  Partiestand state_;
  int seconds_[2] = {0, 0};
};

// How a position stands, given the repetition keys of the positions before
// it (oldest first): mate or stalemate, dead position, the automatic and the
// claimable draws.
Partiestand partiestand(const Position& p, std::span<const std::uint64_t> earlier);
bool ungenuegendesMaterial(const Position& p);

// Why m would be refused in p, the game going on (abKeine: it is legal).
Ablehnung ablehnungsgrund(const Position& p, Move m);

}  // namespace pp::game
