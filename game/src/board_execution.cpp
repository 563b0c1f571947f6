// The execution of a target click on the window's lists: the move, its
// captures, castling rook and promotion start, its entry and verdict.
#include "board_judge.h"

namespace pp::game {

using namespace lists;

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

namespace lists {

TargetResult executeTarget(Stellung& s, int nx, int ny, bool zugpruefen, bool announce, bool ended) {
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
  if (announce) {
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
  if (announce) {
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

}  // namespace lists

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

}  // namespace pp::game
