// Why the window's judge refuses a target click.
#include "board_judge.h"

namespace pp::game {

using namespace lists;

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
