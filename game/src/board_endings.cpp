// The end of the game as the window's lists stand: a move left, check,
// castling and en-passant rights, the position as a repetition counts it,
// the material and the state of the game.
#include "board_judge.h"

namespace pp::game {

using namespace lists;

bool hatZug(const Stellung& s) {
  // Only the targets each piece could reach on its own are tried, the judge
  // deciding each: the same answer as trying every pair, found sooner.
  const Occ o(s);
  const bool w = s.WeissAmZug;
  auto accepted = [&](int fx, int fy, int tx, int ty) {
    return onBoard(tx, ty) && o.colour(tx, ty) != own(w) && tryMove(s, {fx, fy}, {tx, ty}, true);
  };
  constexpr int kKnight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  constexpr int kRays[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (Art a : kArten) {
    for (const Figur& f : s.liste(a, w)) {
      if (a != Art::Koenig && f.parked()) continue;
      const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
      if (!onBoard(x, y) || !f.isOn(x, y)) continue;
      switch (a) {
        case Art::Bauer: {
          const int d = w ? 1 : -1;
          if (accepted(x, y, x, y + d) || accepted(x, y, x, y + 2 * d) || accepted(x, y, x - 1, y + d) ||
              accepted(x, y, x + 1, y + d))
            return true;
          break;
        }
        case Art::Springer:
          for (const auto& k : kKnight)
            if (accepted(x, y, x + k[0], y + k[1])) return true;
          break;
        case Art::Koenig:
          for (const auto& r : kRays)
            if (accepted(x, y, x + r[0], y + r[1])) return true;
          if (accepted(x, y, 7, y) || accepted(x, y, 3, y)) return true;
          break;
        case Art::Laeufer:
        case Art::Turm:
        case Art::Dame:
          for (int k = a == Art::Laeufer ? 4 : 0; k < (a == Art::Turm ? 4 : 8); ++k) {
            for (int tx = x + kRays[k][0], ty = y + kRays[k][1]; onBoard(tx, ty); tx += kRays[k][0], ty += kRays[k][1]) {
              if (o.colour(tx, ty) == own(w)) break;
              if (accepted(x, y, tx, ty)) return true;
              if (o.colour(tx, ty) != 0) break;
            }
          }
          break;
      }
    }
  }
  return false;
}

bool imSchach(const Stellung& s) {
  const Reihe& k = s.liste(Art::Koenig, s.WeissAmZug);
  if (k.empty()) return false;
  return attackCount(Occ(s), s.WeissAmZug, static_cast<int>(k[0].X), static_cast<int>(k[0].Y)) > 0;
}

std::uint8_t rochaderechte(const Stellung& s) {
  auto stands = [&](Art a, bool weiss, int x, int y) {
    for (const Figur& f : s.liste(a, weiss))
      if (f.isOn(x, y)) return true;
    return false;
  };
  auto right = [&](bool weiss, int rookX) {
    const int row = weiss ? 1 : 8;
    if (s.Beruehrt & (squareBit(5, row) | squareBit(rookX, row))) return false;
    return stands(Art::Koenig, weiss, 5, row) && stands(Art::Turm, weiss, rookX, row);
  };
  return static_cast<std::uint8_t>((right(true, 8) ? 1 : 0) | (right(true, 1) ? 2 : 0) | (right(false, 8) ? 4 : 0) |
                                   (right(false, 1) ? 8 : 0));
}

int enPassantLinie(const Stellung& s) {
  const Square d = s.Doppelschritt;
  if (!onBoard(d.x, d.y)) return 0;
  const int dir = s.WeissAmZug ? 1 : -1;
  for (int side : {-1, 1}) {
    const int fx = d.x + side;
    if (fx < 1 || fx > 8) continue;
    bool pawnThere = false;
    for (const Figur& f : s.liste(Art::Bauer, s.WeissAmZug)) pawnThere = pawnThere || f.isOn(fx, d.y);
    if (!pawnThere) continue;
    // The capture must be the en-passant one and legal (not pinned, not
    // leaving the king in check).
    Stellung t = s;
    t.VonX = fx;
    t.VonY = d.y;
    const TargetResult r = executeTarget(t, d.x, d.y + dir, true, false);
    if (r.moved && !r.ownKingAttacked && t.EnPassantErlaubt) return d.x;
  }
  return 0;
}

Stellungsbild stellungsbild(const Stellung& s) {
  Stellungsbild b;
  for (const ListRef& l : kScanOrder) {
    for (const Figur& f : s.liste(l.art, l.weiss)) {
      if (!(f.X >= 1.5 && f.X <= 8.5 && f.Y >= 1.5 && f.Y <= 8.5)) continue;
      const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
      if (!f.isOn(x, y)) continue;
      b.felder[static_cast<std::size_t>((y - 1) * 8 + x - 1)] =
          static_cast<std::uint8_t>(1 + static_cast<int>(l.art) + (l.weiss ? 0 : 8));
    }
  }
  b.weissAmZug = s.WeissAmZug;
  b.rochade = rochaderechte(s);
  b.enPassantLinie = static_cast<std::int8_t>(enPassantLinie(s));
  return b;
}

bool ungenuegendesMaterial(const Stellung& s) {
  int minors = 0, knights = 0;
  int bishopColours = 0;  // bit 0: a bishop on a dark square, bit 1: on a light one
  for (bool w : {true, false}) {
    for (Art a : {Art::Bauer, Art::Turm, Art::Dame})
      for (const Figur& f : s.liste(a, w))
        if (!f.parked()) return false;
    for (const Figur& f : s.liste(Art::Springer, w))
      if (!f.parked()) ++minors, ++knights;
    for (const Figur& f : s.liste(Art::Laeufer, w)) {
      if (f.parked()) continue;
      ++minors;
      bishopColours |= ((static_cast<int>(f.X) + static_cast<int>(f.Y)) % 2 == 0) ? 1 : 2;
    }
  }
  if (minors <= 1) return true;                 // K v K, K + minor v K
  return knights == 0 && bishopColours != 3;    // bishops all on one colour
}

Partiestand partiestand(const GameState& s) {
  Partiestand p;
  if (!hatZug(s)) {
    p.ende = imSchach(s) ? Ende::Schachmatt : Ende::Patt;
    p.weissGewinnt = !s.WeissAmZug;
    return p;
  }
  if (ungenuegendesMaterial(s)) {
    p.ende = Ende::UngenuegendesMaterial;
    return p;
  }
  // Positions before the last capture or pawn move cannot come again, and
  // none comes back within three half-moves.
  const std::size_t n = s.Vorgeschichte.size();
  const std::size_t back = std::min(n, static_cast<std::size_t>(std::max(s.Halbzuege, 0)));
  int seen = 1;
  if (back >= 4) {
    const Stellungsbild now = stellungsbild(s);
    for (std::size_t i = n - back; i < n; ++i) seen += s.Vorgeschichte[i] == now;
  }
  p.dreifacheWiederholung = seen >= 3;
  p.fuenfzigZuege = s.Halbzuege >= 100;
  if (seen >= 5)
    p.ende = Ende::FuenffacheWiederholung;
  else if (s.Halbzuege >= 150)
    p.ende = Ende::FuenfundsiebzigZuege;
  return p;
}

}  // namespace pp::game
