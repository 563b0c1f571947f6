#include "pp/game/rules.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace pp::game {
namespace {

// The lists in the order the position test scans them.
struct ListRef {
  Art art;
  bool weiss;
};
constexpr std::array<ListRef, 12> kScanOrder = {{
    {Art::Bauer, true}, {Art::Bauer, false}, {Art::Laeufer, true}, {Art::Laeufer, false},
    {Art::Springer, true}, {Art::Springer, false}, {Art::Turm, true}, {Art::Turm, false},
    {Art::Dame, true}, {Art::Dame, false}, {Art::Koenig, true}, {Art::Koenig, false},
}};

bool onBoard(int x, int y) { return x >= 1 && x <= 8 && y >= 1 && y <= 8; }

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

int own(bool weiss) { return weiss ? 1 : 2; }
int sgn(int v) { return (v > 0) - (v < 0); }

bool knight(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  const int ax = std::abs(tx - fx), ay = std::abs(ty - fy);
  if (!((ax == 2 && ay == 1) || (ax == 1 && ay == 2))) return false;
  return o.colour(tx, ty) != own(weiss);
}

bool pathClear(const Occ& o, int fx, int fy, int tx, int ty) {
  const int sx = sgn(tx - fx), sy = sgn(ty - fy);
  for (int x = fx + sx, y = fy + sy; x != tx || y != ty; x += sx, y += sy)
    if (o.colour(x, y) != 0) return false;
  return true;
}

bool rook(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  if ((tx != fx) == (ty != fy)) return false;
  return pathClear(o, fx, fy, tx, ty) && o.colour(tx, ty) != own(weiss);
}

bool bishop(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
  const int ax = std::abs(tx - fx);
  if (ax == 0 || ax != std::abs(ty - fy)) return false;
  return pathClear(o, fx, fy, tx, ty) && o.colour(tx, ty) != own(weiss);
}

// The pawn rule. ep: the move is an en-passant capture.
bool pawn(const Occ& o, int fx, int fy, int tx, int ty, bool weiss, bool& ep) {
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

int attackCount(const Occ& o, bool weiss, int x, int y);

bool ownRookOn(const Stellung& s, bool weiss, int x, int y) {
  for (const Figur& f : s.liste(Art::Turm, weiss))
    if (f.isOn(x, y)) return true;
  return false;
}

bool king(const Occ& o, int fx, int fy, int tx, int ty, bool weiss) {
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
int attackCount(const Occ& o, bool weiss, int x, int y) {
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

bool rule(const Occ& o, Art a, int fx, int fy, int tx, int ty, bool weiss, bool& ep) {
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

bool branchRuns(const Stellung& s, bool weiss, int h, bool zugpruefen) {
  if (weiss) return (s.WeissAmZug || !zugpruefen) && h != 1;
  return (!s.WeissAmZug || !zugpruefen) && h != 2;
}

void startPromotion(Stellung& s, int x, int y, bool weiss) {
  s.UmwandlungX = x;
  s.UmwandlungY = y;
  s.Umwandlungsstufe = weiss ? 1 : 6;
  promotionTick(s);
}

}  // namespace

int checkpoition(Stellung& s, double x, double y) {
  const int ix = static_cast<int>(std::trunc(x)), iy = static_cast<int>(std::trunc(y));
  const Occ o(s);
  s.BauerAufFeld = o.pawn(ix, iy);
  return o.colour(ix, iy);
}

void deletefigur(Stellung& s, int x, int y, bool weiss) {
  const bool victim = !weiss;
  for (Art a : kArten) {
    Reihe& r = s.liste(a, victim);
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (!r[i].isOn(x, y)) continue;
      if (a != Art::Bauer) {
        r[i].X = ParkX;
        r[i].Y = ParkY;
        return;
      }
      std::array<std::pair<double, double>, 64> pairs{};
      const std::size_t n = std::min(r.size(), pairs.size());
      for (std::size_t k = 0; k < n; ++k) pairs[k] = {r[k].X, r[k].Y};
      if (i < n) pairs[i] = {ParkX, ParkY};
      r.clear();
      for (std::size_t k = 0; k < n; ++k) r.add(pairs[k].first, pairs[k].second);
      return;
    }
  }
}

void setUpStartPosition(GameState& s) {
  for (const ListRef& l : kScanOrder) s.liste(l.art, l.weiss).clear();
  for (int x = 1; x <= 8; ++x) s.Reihe_Bauern_weiss.add(x + 0.5, 2.5);
  for (int x = 1; x <= 8; ++x) s.Reihe_Bauern_schwarz.add(x + 0.5, 7.5);
  s.Reihe_Laeufer_schwarz.add(3.5, 8.5);
  s.Reihe_Laeufer_schwarz.add(6.5, 8.5);
  s.Reihe_Laeufer_weiss.add(3.5, 1.5);
  s.Reihe_Laeufer_weiss.add(6.5, 1.5);
  s.Reihe_Springer_schwarz.add(2.5, 8.5);
  s.Reihe_Springer_schwarz.add(7.5, 8.5);
  s.Reihe_Springer_weiss.add(2.5, 1.5);
  s.Reihe_Springer_weiss.add(7.5, 1.5);
  s.Reihe_Turm_schwarz.add(1.5, 8.5);
  s.Reihe_Turm_schwarz.add(8.5, 8.5);
  s.Reihe_Turm_weiss.add(1.5, 1.5);
  s.Reihe_Turm_weiss.add(8.5, 1.5);
  s.Reihe_Dame_schwarz.add(4.5, 8.5);
  s.Reihe_Dame_weiss.add(4.5, 1.5);
  s.Reihe_Koenig_schwarz.add(5.5, 8.5);
  s.Reihe_Koenig_weiss.add(5.5, 1.5);
  s.Label1.caption.clear();
  s.Label2.caption.clear();
  s.Label7.caption.clear();
  s.Label9.caption.clear();
  s.Zugurteil = Urteil::Keins;
  s.VonX = s.NachX = s.VonY = s.NachY = -1;
  s.ListBox1.clear();
  s.ListBox2.clear();
  s.Beruehrt = 0;
  s.Doppelschritt = Square{};
  s.Halbzuege = 0;
  s.Stand = Partiestand{};
  s.Vorgeschichte.clear();
  s.ZugVon = s.ZugNach = Square{};
  s.Grund = Ablehnung::abKeine;
}

bool DarfBauer(Stellung& s, int fx, int fy, int tx, int ty, bool weiss) {
  Occ o(s);
  bool ep = false;
  const bool r = pawn(o, fx, fy, tx, ty, weiss, ep);
  s.EnPassantErlaubt = ep;
  s.BauerAufFeld = o.pawn(tx, ep ? fy : ty);
  return r;
}
bool DarfSpring(Stellung& s, int fx, int fy, int tx, int ty, bool weiss) {
  return knight(Occ(s), fx, fy, tx, ty, weiss);
}
bool Darflaeufer(Stellung& s, int fx, int fy, int tx, int ty, bool weiss) {
  return bishop(Occ(s), fx, fy, tx, ty, weiss);
}
bool Darfturm(Stellung& s, int fx, int fy, int tx, int ty, bool weiss) {
  return rook(Occ(s), fx, fy, tx, ty, weiss);
}
bool DarfKoenig(Stellung& s, int fx, int fy, int tx, int ty, bool weiss) {
  return king(Occ(s), fx, fy, tx, ty, weiss);
}

int IstSchach(Stellung& s, bool weiss, double x, double y) {
  const int ix = static_cast<int>(std::trunc(x)), iy = static_cast<int>(std::trunc(y));
  Occ o(s);
  s.BauerAufFeld = o.pawn(ix, iy);
  return attackCount(o, weiss, ix, iy);
}

void promotionTick(Stellung& s) {
  const int stufe = s.Umwandlungsstufe;
  if (stufe < 1 || stufe > 9 || stufe == 5) return;
  const bool white = stufe <= 4;
  deletefigur(s, s.UmwandlungX, s.UmwandlungY, !white);
  const Umwandlungsfigur& c = kUmwandlungsfiguren[static_cast<std::size_t>(white ? stufe - 1 : stufe - 6)];
  s.liste(c.art, white).add(s.UmwandlungX + 0.5, s.UmwandlungY + 0.5, c.label);
  int next = stufe + 1;
  if (next == 5) next = 1;
  if (next == 10) next = 6;
  s.Umwandlungsstufe = next;
}

namespace {

// The target click. With `texts` false only whether it moves is worked out:
// no entry, no check announcement (what a trial needs); the position is the
// same either way. With `ended` nothing moves: the game is over.
TargetResult executeTarget(Stellung& s, int nx, int ny, bool zugpruefen, bool texts, bool ended = false) {
  TargetResult r;
  s.NachX = nx;
  s.NachY = ny;
  const int vx = s.VonX, vy = s.VonY;
  int h = 0;
  Art moverArt = Art::Bauer;
  {
    const Occ o(s);
    h = o.colour(nx, ny);
    s.BauerAufFeld = o.pawn(nx, ny);
    for (const ListRef& l : kScanOrder) {
      if (r.moved || ended) break;
      if (!branchRuns(s, l.weiss, h, zugpruefen)) continue;
      Reihe& list = s.liste(l.art, l.weiss);
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].isOn(vx, vy)) continue;
        bool ep = false;
        const bool ok = rule(o, l.art, vx, vy, nx, ny, l.weiss, ep);
        if (l.art == Art::Bauer) s.EnPassantErlaubt = ep;
        if (!ok && zugpruefen) continue;
        // Pre-actions: the en-passant capture, the rook of a castling.
        if (l.art == Art::Bauer && s.EnPassantErlaubt) {
          r.enPassant = true;
          deletefigur(s, nx, vy, l.weiss);
        }
        if (l.art == Art::Koenig) {
          const int home = l.weiss ? 1 : 8;
          if (vx == 5 && ny == home && (nx == 7 || nx == 3) && ny == vy && h == 0 &&
              rook(o, 5, vy, nx, ny, true)) {
            // The rook on the corner square, whatever its index in the list.
            for (Figur& t : s.liste(Art::Turm, l.weiss)) {
              if (t.isOn(nx == 7 ? 8 : 1, home)) {
                t.X = nx == 7 ? 6.5 : 4.5;
                s.Beruehrt |= squareBit(nx == 7 ? 8 : 1, home) | squareBit(nx == 7 ? 6 : 4, home);
                break;
              }
            }
          }
        }
        list[i].X = nx + 0.5;
        list[i].Y = ny + 0.5;
        r.moved = true;
        r.weissMoved = l.weiss;
        moverArt = l.art;
        if (l.art == Art::Bauer && list[i].Y == (l.weiss ? 8.5 : 1.5)) {
          startPromotion(s, nx, ny, l.weiss);
          r.promotionStarted = true;
        }
        const bool doubleStep = l.art == Art::Bauer && nx == vx && vy == (l.weiss ? 2 : 7) &&
                                ny == (l.weiss ? 4 : 5);
        s.Doppelschritt = doubleStep ? Square{nx, ny} : Square{};
        s.Halbzuege = l.art == Art::Bauer || h > 0 ? 0 : s.Halbzuege + 1;
        if (onBoard(vx, vy)) s.Beruehrt |= squareBit(vx, vy);
        if (onBoard(nx, ny)) s.Beruehrt |= squareBit(nx, ny);
        break;
      }
    }
  }

  if (r.moved && h > 0) deletefigur(s, nx, ny, r.weissMoved);
  if (texts) {
    std::string& t = r.entry;
    if (r.moved) {
      t += letter(moverArt);
      t += ' ';
    }
    t += squareText(vx, vy);
    t += r.moved && h > 0 ? " x " : " - ";
    t += squareText(nx, ny);
  }

  if (!r.moved) {
    r.verdict = Urteil::Fehler;
    return r;
  }

  const Occ after(s);
  r.verdict = Urteil::Korrekt;
  if (texts) {
    const Reihe& other = s.liste(Art::Koenig, !r.weissMoved);
    if (!other.empty() &&
        attackCount(after, !r.weissMoved, static_cast<int>(other[0].X), static_cast<int>(other[0].Y)) > 0) {
      r.entry += "+";
      r.verdict = Urteil::Schach;
    }
  }
  const Reihe& mine = s.liste(Art::Koenig, r.weissMoved);
  if (!mine.empty() &&
      attackCount(after, r.weissMoved, static_cast<int>(mine[0].X), static_cast<int>(mine[0].Y)) > 0) {
    r.ownKingAttacked = true;
    return r;
  }
  s.WeissAmZug = !r.weissMoved;
  return r;
}

bool tryMove(const Stellung& s, Square from, Square to, bool zugpruefen) {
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

}  // namespace

namespace {
TargetResult targetClickJudged(GameState& s, int nx, int ny, bool zugpruefen, bool judge) {
  const bool ended = zugpruefen && s.Stand.vorbei();
  const Stellungsbild vorher = stellungsbild(s);
  const TargetResult r = executeTarget(s, nx, ny, zugpruefen, true, ended);
  s.Label1.caption = r.entry;
  s.Zugurteil = r.verdict;
  s.Label2.caption = verdictText(r.verdict, r.enPassant);
  s.Label2.fontColor = verdictColor(r.verdict);
  if (r.moved) (r.weissMoved ? s.ListBox1 : s.ListBox2).insertFront(r.entry);
  if (r.moved && !r.ownKingAttacked) {
    s.Vorgeschichte.push_back(vorher);
    if (judge) s.Stand = partiestand(s);
  }
  return r;
}
}  // namespace

TargetResult targetClick(GameState& s, int nx, int ny, bool zugpruefen) {
  return targetClickJudged(s, nx, ny, zugpruefen, true);
}

TargetResult targetClickUnjudged(GameState& s, int nx, int ny, bool zugpruefen) {
  return targetClickJudged(s, nx, ny, zugpruefen, false);
}

bool wouldAccept(const Stellung& s, Square from, Square to, bool zugpruefen) {
  if (zugpruefen && s.Stand.vorbei()) return false;
  return tryMove(s, from, to, zugpruefen);
}

std::vector<Move> acceptedMoves(const Stellung& s, bool zugpruefen) {
  std::vector<Move> out;
  if (zugpruefen && s.Stand.vorbei()) return out;
  scanMoves(s, zugpruefen, [&](Move m) {
    out.push_back(m);
    return true;
  });
  return out;
}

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

Ablehnung ablehnungsgrund(const Stellung& s, Square from, Square to, bool zugpruefen) {
  if (wouldAccept(s, from, to, zugpruefen)) return Ablehnung::abKeine;
  if (zugpruefen && s.Stand.vorbei()) return Ablehnung::abPartieVorbei;
  const Occ o(s);
  const int c = o.colour(from.x, from.y);
  if (c == 0) return Ablehnung::abKeineFigur;
  const bool weiss = c == 1;
  if (zugpruefen && weiss != s.WeissAmZug) return Ablehnung::abAndereSeite;
  if (o.colour(to.x, to.y) == c) return Ablehnung::abEigeneFigur;
  // The mover as the target click finds it: the first list in scan order
  // with an entry on the from-square.
  Art art = Art::Bauer;
  for (const ListRef& l : kScanOrder) {
    if (l.weiss != weiss) continue;
    bool found = false;
    for (const Figur& f : s.liste(l.art, l.weiss)) found = found || f.isOn(from.x, from.y);
    if (found) {
      art = l.art;
      break;
    }
  }
  bool ep = false;
  if (!zugpruefen || rule(o, art, from.x, from.y, to.x, to.y, weiss, ep)) return Ablehnung::abKoenigImSchach;
  const int dx = to.x - from.x, dy = to.y - from.y;
  const bool straight = (dx == 0) != (dy == 0);
  const bool diagonal = dx != 0 && std::abs(dx) == std::abs(dy);
  switch (art) {
    case Art::Laeufer:
    case Art::Turm:
    case Art::Dame: {
      const bool line = (art != Art::Turm && diagonal) || (art != Art::Laeufer && straight);
      if (line && !pathClear(o, from.x, from.y, to.x, to.y)) return Ablehnung::abWegVersperrt;
      break;
    }
    case Art::Bauer: {
      const int dir = weiss ? 1 : -1;
      const bool forward = dx == 0 && (dy == dir || (dy == 2 * dir && from.y == (weiss ? 2 : 7)));
      if (forward) return Ablehnung::abWegVersperrt;
      break;
    }
    case Art::Koenig: {
      const int home = weiss ? 1 : 8;
      if (from.x == 5 && from.y == home && to.y == home && (to.x == 7 || to.x == 3)) return Ablehnung::abRochade;
      break;
    }
    case Art::Springer:
      break;
  }
  return Ablehnung::abZugregel;
}

}  // namespace pp::game
