// How a position stands: mate, stalemate, a dead position, the draws the
// Laws make automatic and those a player may claim.
#include <algorithm>

#include "bitboards.h"
#include "pp/game/game.h"

namespace pp::game {

using namespace bb;

bool ungenuegendesMaterial(const Position& p) {
  for (bool w : {true, false})
    if (p.pieces(Art::Bauer, w) | p.pieces(Art::Turm, w) | p.pieces(Art::Dame, w)) return false;
  const Set knights = p.pieces(Art::Springer, true) | p.pieces(Art::Springer, false);
  const Set bishops = p.pieces(Art::Laeufer, true) | p.pieces(Art::Laeufer, false);
  if (std::popcount(knights | bishops) <= 1) return true;  // K v K, K + minor v K
  constexpr Set kDark = 0xAA55AA55AA55AA55ull;              // A1 is dark
  return knights == 0 && ((bishops & kDark) == 0 || (bishops & ~kDark) == 0);
}

Partiestand partiestand(const Position& p, std::span<const std::uint64_t> earlier) {
  Partiestand s;
  if (!p.hasLegalMove()) {
    s.ende = p.inCheck() ? Ende::Schachmatt : Ende::Patt;
    s.weissGewinnt = !p.whiteToMove();
    return s;
  }
  if (ungenuegendesMaterial(p)) {
    s.ende = Ende::UngenuegendesMaterial;
    return s;
  }
  // Positions before the last capture or pawn move cannot come again, and
  // none comes back within three half-moves.
  const std::size_t n = earlier.size();
  const std::size_t back = std::min(n, static_cast<std::size_t>(std::max(p.halfmoves(), 0)));
  int seen = 1;
  if (back >= 4) {
    const std::uint64_t now = p.repetitionKey();
    for (std::size_t i = n - back; i < n; ++i) seen += earlier[i] == now;
  }
  s.dreifacheWiederholung = seen >= 3;
  s.fuenfzigZuege = p.halfmoves() >= 100;
  if (seen >= 5)
    s.ende = Ende::FuenffacheWiederholung;
  else if (p.halfmoves() >= 150)
    s.ende = Ende::FuenfundsiebzigZuege;
  return s;
}

}  // namespace pp::game
