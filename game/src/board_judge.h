#pragma once
// The judge of the window's piece lists, shared by its parts (the piece
// rules, the execution of a target click, the move listing, the endings and
// the refusal reasons): the position test as a table, the rules of each
// piece on it, the attack count, and a target click tried on a copy.

#include <array>
#include <cmath>
#include <cstdlib>

#include "pp/game/rules.h"

namespace pp::game::lists {


// The lists in the order the position test scans them.
struct ListRef {
  Art art;
  bool weiss;
};
inline constexpr std::array<ListRef, 12> kScanOrder = {{
    {Art::Bauer, true}, {Art::Bauer, false}, {Art::Laeufer, true}, {Art::Laeufer, false},
    {Art::Springer, true}, {Art::Springer, false}, {Art::Turm, true}, {Art::Turm, false},
    {Art::Dame, true}, {Art::Dame, false}, {Art::Koenig, true}, {Art::Koenig, false},
}};

inline bool onBoard(int x, int y) { return x >= 1 && x <= 8 && y >= 1 && y <= 8; }

// The position test's answer for every square, built once from the lists so
// that a rule does not scan twelve lists per square it looks at. Squares off
// the board are answered by a scan, as rare as they are.
class Occ {
 public:
  explicit Occ(const Stellung& s) : s_(&s) {
    for (const ListRef& l : kScanOrder) {
      const bool king = l.art == Art::Koenig;
      const std::uint8_t mark = static_cast<std::uint8_t>((l.weiss ? 1 : 2) | (l.art == Art::Bauer ? 4 : 0));
      for (const Figur& f : s.liste(l.art, l.weiss)) {
        if (!king && f.X >= 9) continue;
        if (!(f.X >= 1.5 && f.X <= 8.5 && f.Y >= 1.5 && f.Y <= 8.5)) continue;
        const int x = static_cast<int>(f.X);
        const int y = static_cast<int>(f.Y);
        if (f.X != x + 0.5 || f.Y != y + 0.5) continue;
        std::uint8_t& c = cell_[static_cast<std::size_t>((y - 1) * 8 + (x - 1))];
        c = static_cast<std::uint8_t>((c & 4) | mark);
      }
    }
  }

  // Bits 0-1: 0 empty, 1 white, 2 black (the later list decides); bit 2: a pawn stands there.
  std::uint8_t raw(int x, int y) const {
    if (onBoard(x, y)) return cell_[static_cast<std::size_t>((y - 1) * 8 + (x - 1))];
    return scan(x, y);
  }
  int colour(int x, int y) const { return raw(x, y) & 3; }
  bool pawn(int x, int y) const { return (raw(x, y) & 4) != 0; }
  const Stellung& state() const { return *s_; }

 private:
  std::uint8_t scan(int x, int y) const {
    std::uint8_t c = 0;
    for (const ListRef& l : kScanOrder) {
      for (const Figur& f : s_->liste(l.art, l.weiss)) {
        if (l.art != Art::Koenig && f.X >= 9) continue;
        if (!f.isOn(x, y)) continue;
        c = static_cast<std::uint8_t>((c & 4) | (l.weiss ? 1 : 2) | (l.art == Art::Bauer ? 4 : 0));
      }
    }
    return c;
  }

  const Stellung* s_;
  std::array<std::uint8_t, 64> cell_{};
};

inline int own(bool weiss) { return weiss ? 1 : 2; }
inline int sgn(int v) { return (v > 0) - (v < 0); }

inline bool knight(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  const int ax = std::abs(tx - fx), ay = std::abs(ty - fy);
  if (!((ax == 2 && ay == 1) || (ax == 1 && ay == 2))) return false;
  return o.colour(tx, ty) != own(weiss);
}

inline bool pathClear(const Occ& o, int fx, int fy, int tx, int ty) {
  const int sx = sgn(tx - fx), sy = sgn(ty - fy);
  for (int x = fx + sx, y = fy + sy; x != tx || y != ty; x += sx, y += sy)
    if (o.colour(x, y) != 0) return false;
  return true;
}

inline bool rook(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  if ((tx != fx) == (ty != fy)) return false;
  return pathClear(o, fx, fy, tx, ty) && o.colour(tx, ty) != own(weiss);
}

inline bool bishop(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  const int ax = std::abs(tx - fx);
  if (ax == 0 || ax != std::abs(ty - fy)) return false;
  return pathClear(o, fx, fy, tx, ty) && o.colour(tx, ty) != own(weiss);
}

// The pawn rule. ep: the move is an en-passant capture.
inline bool pawn(const Occ& o, int fx, int fy, int tx, int ty, bool weiss, bool& ep) {
  const int dir = weiss ? 1 : -1;
  const int enemy = weiss ? 2 : 1;
  const int q = o.colour(tx, ty);
  const int dx = tx - fx;
  ep = false;
  // Only the pawn that has just made a double step, standing beside ours.
  const Square& d = o.state().Doppelschritt;
  if (fy == (weiss ? 5 : 4) && ty == fy + dir && std::abs(dx) == 1 && q == 0 && d.x == tx && d.y == fy &&
      o.colour(tx, fy) == enemy && o.pawn(tx, fy))
    ep = true;
  if (ty == fy + dir && dx == 0 && q == 0) return true;
  if (ty == fy + dir && std::abs(dx) == 1 && q == enemy) return true;
  if (fy == (weiss ? 2 : 7) && ty == fy + 2 * dir && dx == 0 && q == 0 && o.colour(fx, fy + dir) == 0) return true;
  return ep;
}

inline int attackCount(const Occ& o, bool weiss, int x, int y);

inline bool ownRookOn(const Stellung& s, bool weiss, int x, int y) {
  for (const Figur& f : s.liste(Art::Turm, weiss))
    if (f.isOn(x, y)) return true;
  return false;
}

inline bool king(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  if (std::abs(ty - fy) < 2 && std::abs(tx - fx) < 2) return true;
  const int h = weiss ? 1 : 8;
  if (fx != 5 || fy != h || ty != h || (tx != 7 && tx != 3)) return false;
  const Stellung& s = o.state();
  const bool kingSide = tx == 7;
  const int corner = kingSide ? 8 : 1;
  // King and rook never moved: nothing ever left or entered their squares.
  if (s.Beruehrt & (squareBit(5, h) | squareBit(corner, h))) return false;
  if (!ownRookOn(s, weiss, corner, h)) return false;
  for (int c = kingSide ? 6 : 2; c <= (kingSide ? 7 : 4); ++c)
    if (o.colour(c, h) != 0) return false;
  // The king may not stand on or pass an attacked square; the target is
  // judged by the own-king test after the move.
  return attackCount(o, weiss, 5, h) == 0 && attackCount(o, weiss, kingSide ? 6 : 4, h) == 0;
}

// Attack count on (x, y) for the side standing there (or `weiss` when empty):
// the opposing pieces whose move rule reaches the square. A pawn reaches the
// two squares diagonally in front of it, also when they are empty.
inline int attackCount(const Occ& o, bool weiss, int x, int y) {
  const int c = o.colour(x, y);
  const bool examinedWhite = c == 1 || (c == 0 && weiss);
  const bool counted = !examinedWhite;
  const Stellung& s = o.state();
  int n = 0;
  for (Art a : kArten) {
    for (const Figur& f : s.liste(a, counted)) {
      if (a != Art::Koenig && f.X >= 9) continue;
      const int fx = static_cast<int>(f.X), fy = static_cast<int>(f.Y);
      switch (a) {
        case Art::Bauer:
          if (y == fy + (counted ? 1 : -1) && std::abs(x - fx) == 1) ++n;
          break;
        case Art::Laeufer:
          if (bishop(o, fx, fy, x, y, counted)) ++n;
          break;
        case Art::Springer:
          if (knight(o, fx, fy, x, y, counted)) ++n;
          break;
        case Art::Turm:
          if (rook(o, fx, fy, x, y, counted)) ++n;
          break;
        case Art::Dame:
          if (rook(o, fx, fy, x, y, counted) || bishop(o, fx, fy, x, y, counted)) ++n;
          break;
        case Art::Koenig:
          if (std::abs(y - fy) < 2 && std::abs(x - fx) < 2) ++n;
          break;
      }
    }
  }
  return n;
}

inline bool rule(const Occ& o, Art a, int fx, int fy, int tx, int ty, bool weiss, bool& ep) {
  ep = false;
  switch (a) {
    case Art::Bauer: return pawn(o, fx, fy, tx, ty, weiss, ep);
    case Art::Laeufer: return bishop(o, fx, fy, tx, ty, weiss);
    case Art::Springer: return knight(o, fx, fy, tx, ty, weiss);
    case Art::Turm: return rook(o, fx, fy, tx, ty, weiss);
    case Art::Dame: return rook(o, fx, fy, tx, ty, weiss) || bishop(o, fx, fy, tx, ty, weiss);
    case Art::Koenig: return king(o, fx, fy, tx, ty, weiss);
  }
  return false;
}

inline bool branchRuns(const Stellung& s, bool weiss, int h, bool zugpruefen) {
  if (weiss) return (s.WeissAmZug || !zugpruefen) && h != 1;
  return (!s.WeissAmZug || !zugpruefen) && h != 2;
}

inline void startPromotion(Stellung& s, int x, int y, bool weiss) {
  s.UmwandlungX = x;
  s.UmwandlungY = y;
  s.Umwandlungsstufe = weiss ? 1 : 6;
  promotionTick(s);
}


// The target click. announce: write the move's entry and announce a check,
// as a click shows them; a trial needs only whether it moves, and the
// position comes out the same either way. With `ended` nothing moves: the
// game is over.
TargetResult executeTarget(Stellung& s, int nx, int ny, bool zugpruefen, bool announce, bool ended = false);

inline bool tryMove(const Stellung& s, Square from, Square to, bool zugpruefen) {
  Stellung t = s;
  t.VonX = from.x;
  t.VonY = from.y;
  const TargetResult r = executeTarget(t, to.x, to.y, zugpruefen, false);
  return r.moved && !r.ownKingAttacked;
}

// Calls found(move) for every pair the judge accepts, in from-then-to order,
// until it returns false. Whether the game is over is not looked at.
template <class Found>
void scanMoves(const Stellung& s, bool zugpruefen, Found found) {
  const Occ o(s);
  // The entries on each square, so that a from-square is not searched for
  // every target.
  struct Entry {
    Art art;
    bool weiss;
  };
  std::array<std::array<Entry, 4>, 64> on{};
  std::array<std::uint8_t, 64> count{};
  for (const ListRef& l : kScanOrder) {
    for (const Figur& f : s.liste(l.art, l.weiss)) {
      if (!(f.X >= 1.5 && f.X <= 8.5 && f.Y >= 1.5 && f.Y <= 8.5)) continue;
      const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
      if (!f.isOn(x, y)) continue;
      const std::size_t k = static_cast<std::size_t>((y - 1) * 8 + x - 1);
      if (count[k] < on[k].size()) on[k][count[k]++] = {l.art, l.weiss};
    }
  }
  for (int fx = 1; fx <= 8; ++fx) {
    for (int fy = 1; fy <= 8; ++fy) {
      const std::size_t k = static_cast<std::size_t>((fy - 1) * 8 + fx - 1);
      if (count[k] == 0) continue;
      for (int tx = 1; tx <= 8; ++tx) {
        for (int ty = 1; ty <= 8; ++ty) {
          // Pairs that move nothing are "Fehler" without a trial.
          const int h = o.colour(tx, ty);
          bool mover = false;
          for (std::size_t e = 0; e < count[k] && !mover; ++e) {
            const Entry& en = on[k][e];
            if (!branchRuns(s, en.weiss, h, zugpruefen)) continue;
            bool ep = false;
            mover = !zugpruefen || rule(o, en.art, fx, fy, tx, ty, en.weiss, ep);
          }
          if (mover && tryMove(s, {fx, fy}, {tx, ty}, zugpruefen) && !found(Move{{fx, fy}, {tx, ty}})) return;
        }
      }
    }
  }
}


}  // namespace pp::game::lists
