#include "pp/game/notation.h"

#include <cstdlib>
#include <optional>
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

// What SAN says of a move beside its squares.
struct SanParts {
  Art art = Art::Bauer;
  bool capture = false;
  Art promotion = Art::Bauer;  // what a promoting pawn became
  bool other = false, sameFile = false, sameRank = false;  // another piece of the kind reaches the target
  char mark = 0;               // '+', '#' or none
  void rival(Square q, Square from) {
    other = true;
    sameFile = sameFile || q.x == from.x;
    sameRank = sameRank || q.y == from.y;
  }
};

// The piece, the least disambiguation that makes it unique, "x" for a
// capture, the target, "=Q" for a promotion, "+" or "#".
std::string writeSan(Move m, const SanParts& p) {
  std::string t;
  if (p.art == Art::Koenig && std::abs(m.to.x - m.from.x) == 2) {
    t = m.to.x > m.from.x ? "O-O" : "O-O-O";
  } else if (p.art == Art::Bauer) {
    if (p.capture) {
      t += fileChar(m.from.x);
      t += 'x';
    }
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
    if (p.promotion != Art::Bauer) {
      t += '=';
      t += englishLetter(p.promotion);
    }
  } else {
    t += englishLetter(p.art);
    if (p.other && (!p.sameFile || p.sameRank)) t += fileChar(m.from.x);
    if (p.other && p.sameFile) t += rankChar(m.from.y);
    if (p.capture) t += 'x';
    t += fileChar(m.to.x);
    t += rankChar(m.to.y);
  }
  if (p.mark) t += p.mark;
  return t;
}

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
  SanParts parts;
  bool weiss = vorher.WeissAmZug;
  pieceOn(vorher, m.from.x, m.from.y, parts.art, weiss);
  Art victim = Art::Bauer;
  bool victimWhite = false;
  parts.capture = (pieceOn(vorher, m.to.x, m.to.y, victim, victimWhite) && victimWhite != weiss) ||
                  (parts.art == Art::Bauer && m.to.x != m.from.x);
  Art now = Art::Bauer;
  bool nowWhite = weiss;
  if (parts.art == Art::Bauer && m.to.y == (weiss ? 8 : 1) && pieceOn(nachher, m.to.x, m.to.y, now, nowWhite))
    parts.promotion = now;
  if (parts.art != Art::Bauer && parts.art != Art::Koenig) {
    for (const Square& q : squaresOf(vorher, parts.art, weiss))
      if (q != m.from && reaches(parts.art, q, m.to) && wouldAccept(vorher, q, m.to)) parts.rival(q, m.from);
  }
  if (imSchach(nachher)) parts.mark = hatZug(nachher) ? '+' : '#';
  return writeSan(m, parts);
}


namespace {

// A SAN text read without a board: castling, or the piece, the target, the
// file or rank that tells the mover apart, and the promotion piece.
struct SanText {
  bool castling = false, kurz = false;
  Art art = Art::Bauer;
  Square to{};
  int wantFile = 0, wantRank = 0;
  bool promo = false;
  Art promoArt = Art::Dame;
};

// nullopt when the text is no SAN move. Check and mate marks and the
// annotations "!" and "?" are dropped; "0-0" is read as "O-O".
std::optional<SanText> readSanText(std::string_view san) {
  while (!san.empty() && (san.back() == '+' || san.back() == '#' || san.back() == '!' || san.back() == '?'))
    san.remove_suffix(1);
  SanText r;
  if (san == "O-O" || san == "0-0" || san == "O-O-O" || san == "0-0-0") {
    r.castling = true;
    r.kurz = san.size() == 3;
    return r;
  }
  if (san.size() < 2 || san.size() > 8) return std::nullopt;
  std::size_t i = 0;
  if (artOfEnglishLetter(san[0], r.art)) ++i;
  // The rest: [file][rank][x]file rank[[=]piece]
  std::size_t e = san.size();
  if (e > i && artOfEnglishLetter(san[e - 1], r.promoArt) && r.promoArt != Art::Bauer && r.promoArt != Art::Koenig) {
    r.promo = true;
    --e;
    if (e > i && san[e - 1] == '=') --e;
  } else {
    r.promoArt = Art::Dame;
  }
  if (e < i + 2) return std::nullopt;
  const char tf = san[e - 2], tr = san[e - 1];
  if (tf < 'a' || tf > 'h' || tr < '1' || tr > '8') return std::nullopt;
  r.to = {tf - 'a' + 1, tr - '0'};
  std::size_t j = e - 2;
  bool x = false;
  if (j > i && (san[j - 1] == 'x' || san[j - 1] == ':')) {
    x = true;
    --j;
  }
  std::size_t k = i;
  if (k < j && san[k] >= 'a' && san[k] <= 'h') r.wantFile = san[k++] - 'a' + 1;
  if (k < j && san[k] >= '1' && san[k] <= '8') r.wantRank = san[k++] - '0';
  if (k != j) return std::nullopt;
  if (r.art == Art::Bauer) {
    if (r.wantRank != 0) return std::nullopt;
    if (x && r.wantFile == 0) return std::nullopt;
    if (!x && r.wantFile == 0) r.wantFile = r.to.x;
  }
  return r;
}

// The move a SAN text names, on a board told by two questions: may the side
// to move castle to `to` (castles(from, to)), and which pieces of a kind may
// move to a square (candidates(art, to, each)).
template <class Castles, class Candidates>
SanZug resolveSan(std::string_view san, bool weiss, Castles castles, Candidates candidates) {
  SanZug r;
  const auto t = readSanText(san);
  if (!t) {
    r.fehler = SanFehler::Unlesbar;
    return r;
  }
  if (t->castling) {
    const int home = weiss ? 1 : 8;
    r.zug = {{5, home}, {t->kurz ? 7 : 3, home}};
    if (!castles(r.zug.from, r.zug.to)) r.fehler = SanFehler::Illegal;
    return r;
  }
  int found = 0;
  candidates(t->art, t->to, [&](Square q) {
    if ((t->wantFile && q.x != t->wantFile) || (t->wantRank && q.y != t->wantRank)) return;
    if (found++ == 0) r.zug = {q, t->to};
  });
  if (found == 0) {
    r.fehler = SanFehler::Illegal;
    return r;
  }
  if (found > 1) {
    r.fehler = SanFehler::Mehrdeutig;
    return r;
  }
  r.umwandlung = t->art == Art::Bauer && t->to.y == (weiss ? 8 : 1);
  if (r.umwandlung && !t->promo) r.fehler = SanFehler::Unlesbar;
  if (!r.umwandlung && t->promo) r.fehler = SanFehler::Illegal;
  r.figur = r.umwandlung ? t->promoArt : Art::Dame;
  if (r.umwandlung) r.zug.promotion = t->promoArt;
  return r;
}

}  // namespace

SanZug parseSan(const Stellung& s, std::string_view san) {
  SanZug r = resolveSan(
      san, s.WeissAmZug,
      [&](Square from, Square to) {
        bool king = false;
        for (const Square& q : squaresOf(s, Art::Koenig, s.WeissAmZug)) king = king || q == from;
        return king && wouldAccept(s, from, to);
      },
      [&](Art art, Square to, auto each) {
        for (const Square& q : squaresOf(s, art, s.WeissAmZug))
          if (wouldAccept(s, q, to)) each(q);
      });
  // The window's board plays a promotion as the pair of squares.
  r.zug.promotion = Art::Bauer;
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
  SanParts parts;
  const auto mover = p.at(m.from);
  parts.art = mover ? mover->art : Art::Bauer;
  const auto victim = p.at(m.to);
  parts.capture =
      (victim && mover && victim->weiss != mover->weiss) || (parts.art == Art::Bauer && m.to.x != m.from.x);
  parts.promotion = m.promotion;
  if (parts.art != Art::Bauer && parts.art != Art::Koenig)
    movesTo(p, parts.art, m.to, [&](Square q) {
      if (q != m.from) parts.rival(q, m.from);
    });
  if (const auto c = p.legal(m)) {
    Position after = p;
    after.make(*c);
    if (after.inCheck()) parts.mark = after.hasLegalMove() ? '+' : '#';
  }
  return writeSan(m, parts);
}

SanZug parseSan(const Position& p, std::string_view san) {
  return resolveSan(
      san, p.whiteToMove(),
      [&](Square from, Square to) {
        const auto king = p.at(from);
        return king && king->art == Art::Koenig && king->weiss == p.whiteToMove() && p.legal(Move{from, to});
      },
      [&](Art art, Square to, auto each) { movesTo(p, art, to, each); });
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
