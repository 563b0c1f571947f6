#include "pp/game/notation.h"

#include <cstdlib>
#include <vector>

namespace pp::game {
namespace {

// The piece on (x, y) as the position test sees it (the later list wins).
bool pieceOn(const Stellung& s, int x, int y, Art& art, bool& weiss) {
  bool found = false;
  for (Art a : kArten)
    for (bool w : {true, false})
      for (const Figur& f : s.liste(a, w))
        if ((a == Art::Koenig || !f.parked()) && f.isOn(x, y)) {
          art = a;
          weiss = w;
          found = true;
        }
  return found;
}

// Squares of the pieces of a kind and colour on the board.
std::vector<Square> squaresOf(const Stellung& s, Art a, bool weiss) {
  std::vector<Square> out;
  for (const Figur& f : s.liste(a, weiss)) {
    if (f.parked()) continue;
    const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
    if (f.isOn(x, y) && x >= 1 && x <= 8 && y >= 1 && y <= 8) out.push_back({x, y});
  }
  return out;
}

// Whether a piece of this kind could reach `to` from `from` on an empty
// board: spares the judge's trial for pieces that plainly cannot.
bool reaches(Art a, Square from, Square to) {
  const int dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
  switch (a) {
    case Art::Springer: return (dx == 1 && dy == 2) || (dx == 2 && dy == 1);
    case Art::Laeufer: return dx == dy && dx > 0;
    case Art::Turm: return (dx == 0) != (dy == 0);
    case Art::Dame: return (dx == dy && dx > 0) || ((dx == 0) != (dy == 0));
    case Art::Bauer:
    case Art::Koenig: return true;
  }
  return true;
}

char fileChar(int x) { return static_cast<char>('a' + x - 1); }
char rankChar(int y) { return static_cast<char>('0' + y); }

}  // namespace

bool artOfEnglishLetter(char c, Art& a) {
  switch (c) {
    case 'K': a = Art::Koenig; return true;
    case 'Q': a = Art::Dame; return true;
    case 'R': a = Art::Turm; return true;
    case 'B': a = Art::Laeufer; return true;
    case 'N': a = Art::Springer; return true;
    case 'P': a = Art::Bauer; return true;
  }
  return false;
}

char englishLetter(Art a) {
  switch (a) {
    case Art::Bauer: return 'P';
    case Art::Laeufer: return 'B';
    case Art::Springer: return 'N';
    case Art::Turm: return 'R';
    case Art::Dame: return 'Q';
    case Art::Koenig: return 'K';
  }
  return '?';
}

std::string sanOf(const Stellung& vorher, const Stellung& nachher, Move m) {
  Art art = Art::Bauer;
  bool weiss = vorher.WeissAmZug;
  pieceOn(vorher, m.from.x, m.from.y, art, weiss);
  std::string t;
  Art victim = Art::Bauer;
  bool victimWhite = false;
  const bool capture = (pieceOn(vorher, m.to.x, m.to.y, victim, victimWhite) && victimWhite != weiss) ||
                       (art == Art::Bauer && m.to.x != m.from.x);
  if (art == Art::Koenig && std::abs(m.to.x - m.from.x) == 2) {
    t = m.to.x > m.from.x ? "O-O" : "O-O-O";
  } else if (art == Art::Bauer) {
    if (capture) {
      t += fileChar(m.from.x);
      t += 'x';
    }
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
    Art now = Art::Bauer;
    bool nowWhite = weiss;
    if (m.to.y == (weiss ? 8 : 1) && pieceOn(nachher, m.to.x, m.to.y, now, nowWhite) && now != Art::Bauer) {
      t += '=';
      t += englishLetter(now);
    }
  } else {
    t += englishLetter(art);
    bool other = false, sameFile = false, sameRank = false;
    for (const Square& q : squaresOf(vorher, art, weiss)) {
      if (q == m.from || !reaches(art, q, m.to) || !wouldAccept(vorher, q, m.to)) continue;
      other = true;
      sameFile = sameFile || q.x == m.from.x;
      sameRank = sameRank || q.y == m.from.y;
    }
    if (other && (!sameFile || sameRank)) t += fileChar(m.from.x);
    if (other && sameFile) t += rankChar(m.from.y);
    if (capture) t += 'x';
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
  }
  if (imSchach(nachher)) t += hatZug(nachher) ? '+' : '#';
  return t;
}

SanZug parseSan(const Stellung& s, std::string_view san) {
  SanZug r;
  while (!san.empty() && (san.back() == '+' || san.back() == '#' || san.back() == '!' || san.back() == '?'))
    san.remove_suffix(1);
  const bool weiss = s.WeissAmZug;
  const int home = weiss ? 1 : 8;
  auto illegal = [&] {
    r.fehler = SanFehler::Illegal;
    return r;
  };
  if (san == "O-O" || san == "0-0" || san == "O-O-O" || san == "0-0-0") {
    r.zug = {{5, home}, {san.size() == 3 ? 7 : 3, home}};
    bool king = false;
    for (const Square& q : squaresOf(s, Art::Koenig, weiss)) king = king || q == r.zug.from;
    if (!king || !wouldAccept(s, r.zug.from, r.zug.to)) return illegal();
    return r;
  }
  r.fehler = SanFehler::Unlesbar;
  if (san.size() < 2 || san.size() > 8) return r;
  std::size_t i = 0;
  Art art = Art::Bauer;
  if (artOfEnglishLetter(san[0], art)) ++i;
  // The rest: [file][rank][x]file rank[[=]piece]
  std::size_t e = san.size();
  bool promo = false;
  Art promoArt = Art::Dame;
  if (e > i && artOfEnglishLetter(san[e - 1], promoArt) && promoArt != Art::Bauer && promoArt != Art::Koenig) {
    promo = true;
    --e;
    if (e > i && san[e - 1] == '=') --e;
  }
  if (e < i + 2) return r;
  const char tf = san[e - 2], tr = san[e - 1];
  if (tf < 'a' || tf > 'h' || tr < '1' || tr > '8') return r;
  const Square to{tf - 'a' + 1, tr - '0'};
  std::size_t j = e - 2;
  bool x = false;
  if (j > i && (san[j - 1] == 'x' || san[j - 1] == ':')) {
    x = true;
    --j;
  }
  int wantFile = 0, wantRank = 0;
  std::size_t k = i;
  if (k < j && san[k] >= 'a' && san[k] <= 'h') wantFile = san[k++] - 'a' + 1;
  if (k < j && san[k] >= '1' && san[k] <= '8') wantRank = san[k++] - '0';
  if (k != j) return r;
  if (art == Art::Bauer) {
    if (wantRank != 0) return r;
    if (x && wantFile == 0) return r;
    if (!x && wantFile == 0) wantFile = to.x;
  }
  r.fehler = SanFehler::Keiner;
  int found = 0;
  for (const Square& q : squaresOf(s, art, weiss)) {
    if ((wantFile && q.x != wantFile) || (wantRank && q.y != wantRank)) continue;
    if (!wouldAccept(s, q, to)) continue;
    if (found++ == 0) r.zug = {q, to};
  }
  if (found == 0) return illegal();
  if (found > 1) {
    r.fehler = SanFehler::Mehrdeutig;
    return r;
  }
  r.umwandlung = art == Art::Bauer && to.y == (weiss ? 8 : 1);
  if (r.umwandlung && !promo) r.fehler = SanFehler::Unlesbar;
  if (!r.umwandlung && promo) return illegal();
  r.figur = r.umwandlung ? promoArt : Art::Dame;
  return r;
}

namespace {

// The legal moves of p from a piece of kind `art` of the side to move to `to`.
template <class Each>
void movesTo(const Position& p, Art art, Square to, Each each) {
  Position::MoveList l;
  p.legalMoves(l);
  const int target = squareIndex(to);
  for (Position::Code c : l) {
    if (Position::toOf(c) != target) continue;
    const auto mover = p.at(Position::fromOf(c));
    // A promotion counts once, by its queen.
    if (Position::promoOf(c) != 0 && Position::promoOf(c) != 1 + static_cast<int>(Art::Dame)) continue;
    if (mover && mover->art == art) each(squareOf(Position::fromOf(c)));
  }
}

}  // namespace

std::string sanOf(const Position& p, Move m) {
  const auto mover = p.at(m.from);
  const Art art = mover ? mover->art : Art::Bauer;
  const auto victim = p.at(m.to);
  const bool capture = (victim && mover && victim->weiss != mover->weiss) || (art == Art::Bauer && m.to.x != m.from.x);
  std::string t;
  if (art == Art::Koenig && std::abs(m.to.x - m.from.x) == 2) {
    t = m.to.x > m.from.x ? "O-O" : "O-O-O";
  } else if (art == Art::Bauer) {
    if (capture) {
      t += fileChar(m.from.x);
      t += 'x';
    }
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
    if (m.promotes()) {
      t += '=';
      t += englishLetter(m.promotion);
    }
  } else {
    t += englishLetter(art);
    bool other = false, sameFile = false, sameRank = false;
    movesTo(p, art, m.to, [&](Square q) {
      if (q == m.from) return;
      other = true;
      sameFile = sameFile || q.x == m.from.x;
      sameRank = sameRank || q.y == m.from.y;
    });
    if (other && (!sameFile || sameRank)) t += fileChar(m.from.x);
    if (other && sameFile) t += rankChar(m.from.y);
    if (capture) t += 'x';
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
  }
  if (const auto c = p.legal(m)) {
    Position after = p;
    after.make(*c);
    if (after.inCheck()) t += after.hasLegalMove() ? '+' : '#';
  }
  return t;
}

SanZug parseSan(const Position& p, std::string_view san) {
  SanZug r;
  while (!san.empty() && (san.back() == '+' || san.back() == '#' || san.back() == '!' || san.back() == '?'))
    san.remove_suffix(1);
  const bool weiss = p.whiteToMove();
  const int home = weiss ? 1 : 8;
  auto illegal = [&] {
    r.fehler = SanFehler::Illegal;
    return r;
  };
  if (san == "O-O" || san == "0-0" || san == "O-O-O" || san == "0-0-0") {
    r.zug = {{5, home}, {san.size() == 3 ? 7 : 3, home}};
    const auto king = p.at(r.zug.from);
    if (!king || king->art != Art::Koenig || king->weiss != weiss || !p.legal(r.zug)) return illegal();
    return r;
  }
  r.fehler = SanFehler::Unlesbar;
  if (san.size() < 2 || san.size() > 8) return r;
  std::size_t i = 0;
  Art art = Art::Bauer;
  if (artOfEnglishLetter(san[0], art)) ++i;
  std::size_t e = san.size();
  bool promo = false;
  Art promoArt = Art::Dame;
  if (e > i && artOfEnglishLetter(san[e - 1], promoArt) && promoArt != Art::Bauer && promoArt != Art::Koenig) {
    promo = true;
    --e;
    if (e > i && san[e - 1] == '=') --e;
  }
  if (e < i + 2) return r;
  const char tf = san[e - 2], tr = san[e - 1];
  if (tf < 'a' || tf > 'h' || tr < '1' || tr > '8') return r;
  const Square to{tf - 'a' + 1, tr - '0'};
  std::size_t j = e - 2;
  bool x = false;
  if (j > i && (san[j - 1] == 'x' || san[j - 1] == ':')) {
    x = true;
    --j;
  }
  int wantFile = 0, wantRank = 0;
  std::size_t k = i;
  if (k < j && san[k] >= 'a' && san[k] <= 'h') wantFile = san[k++] - 'a' + 1;
  if (k < j && san[k] >= '1' && san[k] <= '8') wantRank = san[k++] - '0';
  if (k != j) return r;
  if (art == Art::Bauer) {
    if (wantRank != 0) return r;
    if (x && wantFile == 0) return r;
    if (!x && wantFile == 0) wantFile = to.x;
  }
  r.fehler = SanFehler::Keiner;
  int found = 0;
  movesTo(p, art, to, [&](Square q) {
    if ((wantFile && q.x != wantFile) || (wantRank && q.y != wantRank)) return;
    if (found++ == 0) r.zug = {q, to};
  });
  if (found == 0) return illegal();
  if (found > 1) {
    r.fehler = SanFehler::Mehrdeutig;
    return r;
  }
  r.umwandlung = art == Art::Bauer && to.y == (weiss ? 8 : 1);
  if (r.umwandlung && !promo) r.fehler = SanFehler::Unlesbar;
  if (!r.umwandlung && promo) return illegal();
  r.figur = r.umwandlung ? promoArt : Art::Dame;
  if (r.umwandlung) r.zug.promotion = promoArt;
  return r;
}

std::string zugeintrag(const Position& p, Move m, bool schach) {
  const auto mover = p.at(m.from);
  std::string t;
  t += letter(mover ? mover->art : Art::Bauer);
  t += ' ';
  t += squareText(m.from.x, m.from.y);
  t += p.at(m.to) ? " x " : " - ";
  t += squareText(m.to.x, m.to.y);
  if (m.promotes() && m.promotion != Art::Dame) {
    t += '=';
    t += letter(m.promotion);
  }
  if (schach) t += '+';
  return t;
}

}  // namespace pp::game
