// Why a move is refused: the first rule it breaks, in the order a player
// would look (is there a piece, is it mine, may it go there, what stands in
// the way, and last whether my king is left attacked).
#include <cstdlib>

#include "bitboards.h"
#include "pp/game/game.h"

namespace pp::game {

using namespace bb;

namespace {

bool pathClear(const Position& p, int from, int to) { return (between(from, to) & p.occupied()) == 0; }

// Does the piece move like that, before the own king is looked at? Castling
// also asks that the king neither stands on nor passes an attacked square.
bool followsRule(const Position& p, Art art, bool weiss, int from, int to) {
  const int dx = to % 8 - from % 8, dy = to / 8 - from / 8;
  const bool straight = (dx == 0) != (dy == 0);
  const bool diagonal = dx != 0 && std::abs(dx) == std::abs(dy);
  switch (art) {
    case Art::Springer: return (knightAttacks(from) & bit(to)) != 0;
    case Art::Laeufer: return diagonal && pathClear(p, from, to);
    case Art::Turm: return straight && pathClear(p, from, to);
    case Art::Dame: return (straight || diagonal) && pathClear(p, from, to);
    case Art::Bauer: {
      const int dir = weiss ? 1 : -1;
      const bool empty = !p.at(to);
      if (dx == 0 && dy == dir) return empty;
      if (dx == 0 && dy == 2 * dir && from / 8 == (weiss ? 1 : 6)) return empty && pathClear(p, from, to);
      if (std::abs(dx) == 1 && dy == dir) return !empty || to == p.enPassantSquare();
      return false;
    }
    case Art::Koenig: {
      if (std::abs(dx) <= 1 && std::abs(dy) <= 1) return true;
      const int home = weiss ? 4 : 60;
      if (from != home || (to != home + 2 && to != home - 2)) return false;
      const bool kurz = to > from;
      const std::uint8_t right = weiss ? (kurz ? kWeissKurz : kWeissLang) : (kurz ? kSchwarzKurz : kSchwarzLang);
      if (!(p.castling() & right)) return false;
      if (!pathClear(p, from, kurz ? home + 3 : home - 4)) return false;
      return !p.attackedBy(home, !weiss) && !p.attackedBy(kurz ? home + 1 : home - 1, !weiss);
    }
  }
  return false;
}

}  // namespace

Ablehnung ablehnungsgrund(const Position& p, Move m) {
  if (!onBoard(m.from) || !onBoard(m.to)) return Ablehnung::abZugregel;
  const auto mover = p.at(m.from);
  if (!mover) return Ablehnung::abKeineFigur;
  if (mover->weiss != p.whiteToMove()) return Ablehnung::abAndereSeite;
  const auto there = p.at(m.to);
  if (there && there->weiss == mover->weiss) return Ablehnung::abEigeneFigur;
  const int from = squareIndex(m.from), to = squareIndex(m.to);
  if (followsRule(p, mover->art, mover->weiss, from, to)) {
    const bool lastRow = mover->art == Art::Bauer && m.to.y == (mover->weiss ? 8 : 1);
    const bool pieceOk = lastRow ? m.promotion != Art::Bauer && m.promotion != Art::Koenig : !m.promotes();
    if (!pieceOk) return Ablehnung::abZugregel;
    return p.legal(m) ? Ablehnung::abKeine : Ablehnung::abKoenigImSchach;
  }
  const int dx = m.to.x - m.from.x, dy = m.to.y - m.from.y;
  const bool straight = (dx == 0) != (dy == 0);
  const bool diagonal = dx != 0 && std::abs(dx) == std::abs(dy);
  switch (mover->art) {
    case Art::Laeufer:
    case Art::Turm:
    case Art::Dame: {
      const bool line = (mover->art != Art::Turm && diagonal) || (mover->art != Art::Laeufer && straight);
      if (line && !pathClear(p, from, to)) return Ablehnung::abWegVersperrt;
      break;
    }
    case Art::Bauer: {
      const int dir = mover->weiss ? 1 : -1;
      if (dx == 0 && (dy == dir || (dy == 2 * dir && m.from.y == (mover->weiss ? 2 : 7))))
        return Ablehnung::abWegVersperrt;
      break;
    }
    case Art::Koenig: {
      const int home = mover->weiss ? 1 : 8;
      if (m.from.x == 5 && m.from.y == home && m.to.y == home && (m.to.x == 7 || m.to.x == 3))
        return Ablehnung::abRochade;
      break;
    }
    case Art::Springer:
      break;
  }
  return Ablehnung::abZugregel;
}

}  // namespace pp::game
