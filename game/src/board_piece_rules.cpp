// The board model and the piece rules on the window's lists: the position
// test, captures, the new game, the rule of each piece and the attack count.
#include "board_judge.h"

namespace pp::game {

using namespace lists;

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

}  // namespace pp::game
