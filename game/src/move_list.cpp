// The legal moves of a position. Checks and pins are found first, so every
// move the generator yields is legal without being tried: only en passant,
// which takes a piece off a line the king may stand on, is tried on a copy.
#include <algorithm>

#include "bitboards.h"
#include "pp/game/position.h"

namespace pp::game {

using namespace bb;

namespace {

constexpr int kPawn = static_cast<int>(Art::Bauer), kKnight = static_cast<int>(Art::Springer),
              kBishop = static_cast<int>(Art::Laeufer), kRook = static_cast<int>(Art::Turm),
              kQueen = static_cast<int>(Art::Dame), kKing = static_cast<int>(Art::Koenig);

struct Counter {
  std::uint64_t n = 0;
  void add(Position::Code) { ++n; }
  void addAll(int, Set targets) { n += static_cast<std::uint64_t>(std::popcount(targets)); }
  void promotions(int, int) { n += 4; }
  bool done() const { return false; }
};

struct Lister {
  Position::MoveList& out;
  void add(Position::Code c) { out.push(c); }
  void addAll(int from, Set targets) {
    while (targets) out.push(Position::code(from, popFirst(targets)));
  }
  void promotions(int from, int to) {
    for (int k : {kQueen, kRook, kBishop, kKnight}) out.push(Position::code(from, to, 1 + k));
  }
  bool done() const { return false; }
};

struct Finder {
  bool found = false;
  void add(Position::Code) { found = true; }
  void addAll(int, Set targets) { found = found || targets != 0; }
  void promotions(int, int) { found = true; }
  bool done() const { return found; }
};

}  // namespace

template <class Sink>
void Position::generate(Sink& sink) const {
  const int us = side_, them = us ^ 1;
  const Set mine = colours_[static_cast<std::size_t>(us)], their = colours_[static_cast<std::size_t>(them)];
  const Set occ = mine | their;
  const Set kingBit = kinds_[kKing] & mine;
  if (!kingBit) return;
  const int ksq = first(kingBit);

  // The king: every square no enemy attacks once the king has left its own.
  const Set withoutKing = occ ^ kingBit;
  for (Set t = kingAttacks(ksq) & ~mine; t;) {
    const int to = popFirst(t);
    if (!attackersTo(to, withoutKing)) sink.add(code(ksq, to));
  }
  const Set checkers = attackersTo(ksq, occ);
  if (several(checkers)) return;
  if (sink.done()) return;
  // Where a piece may go: anywhere, or onto the checker or between it and the king.
  const Set target = checkers ? (between(ksq, first(checkers)) | checkers) : ~Set{0};

  const Set theirDiag = (kinds_[kBishop] | kinds_[kQueen]) & their;
  const Set theirStraight = (kinds_[kRook] | kinds_[kQueen]) & their;
  Set pinned = 0;
  for (Set snipers = (kTables.bishopEmpty[static_cast<std::size_t>(ksq)] & theirDiag) |
                     (kTables.rookEmpty[static_cast<std::size_t>(ksq)] & theirStraight);
       snipers;) {
    const int s = popFirst(snipers);
    const Set b = between(ksq, s) & occ;
    if (b && !several(b) && (b & mine)) pinned |= b;
  }
  auto allowed = [&](int from, Set t) { return (pinned & bit(from)) ? t & line(ksq, from) : t; };

  for (Set p = kinds_[kKnight] & mine & ~pinned; p;) {
    const int from = popFirst(p);
    sink.addAll(from, knightAttacks(from) & ~mine & target);
  }
  for (Set p = (kinds_[kBishop] | kinds_[kQueen]) & mine; p;) {
    const int from = popFirst(p);
    sink.addAll(from, allowed(from, bishopAttacks(from, occ) & ~mine & target));
  }
  for (Set p = (kinds_[kRook] | kinds_[kQueen]) & mine; p;) {
    const int from = popFirst(p);
    sink.addAll(from, allowed(from, rookAttacks(from, occ) & ~mine & target));
  }
  if (sink.done()) return;

  const int forward = us == 0 ? 8 : -8;
  const int lastRow = us == 0 ? 7 : 0, startRow = us == 0 ? 1 : 6;
  for (Set p = kinds_[kPawn] & mine; p;) {
    const int from = popFirst(p);
    Set t = 0;
    const int one = from + forward;
    if (!(occ & bit(one))) {
      t |= bit(one);
      if (from / 8 == startRow && !(occ & bit(one + forward))) t |= bit(one + forward);
    }
    t |= pawnAttacks(us, from) & their;
    t = allowed(from, t & target);
    if (one / 8 == lastRow) {
      while (t) sink.promotions(from, popFirst(t));
    } else {
      sink.addAll(from, t);
    }
  }

  if (ep_ >= 0) {
    const int victim = ep_ - forward;
    for (Set p = pawnAttacks(them, ep_) & kinds_[kPawn] & mine; p;) {
      const int from = popFirst(p);
      const Set after = (occ ^ bit(from) ^ bit(victim)) | bit(ep_);
      // Attacked after the capture by anything but the pawn taken?
      const Set attackers = ((bishopAttacks(ksq, after) & theirDiag) | (rookAttacks(ksq, after) & theirStraight) |
                             (knightAttacks(ksq) & kinds_[kKnight] & their) |
                             (pawnAttacks(us, ksq) & kinds_[kPawn] & their & ~bit(victim)));
      if (!attackers) sink.add(code(from, ep_));
    }
  }

  if (!checkers) {
    const bool white = us == 0;
    const int home = white ? 4 : 60;
    if (ksq == home) {
      const std::uint8_t kurz = white ? kWeissKurz : kSchwarzKurz, lang = white ? kWeissLang : kSchwarzLang;
      if ((castling_ & kurz) && !(occ & (bit(home + 1) | bit(home + 2))) && !attackersTo(home + 1, occ) &&
          !attackersTo(home + 2, occ))
        sink.add(code(home, home + 2));
      if ((castling_ & lang) && !(occ & (bit(home - 1) | bit(home - 2) | bit(home - 3))) &&
          !attackersTo(home - 1, occ) && !attackersTo(home - 2, occ))
        sink.add(code(home, home - 2));
    }
  }
}

void Position::legalMoves(MoveList& out) const {
  out.size = 0;
  Lister l{out};
  generate(l);
}

bool Position::hasLegalMove() const {
  Finder f;
  generate(f);
  return f.found;
}

std::vector<Move> Position::legalMoveList() const {
  MoveList l;
  legalMoves(l);
  std::vector<Move> out;
  out.reserve(static_cast<std::size_t>(l.size));
  for (Code c : l) out.push_back(move(c));
  std::sort(out.begin(), out.end());
  return out;
}

std::uint64_t Position::perft(int depth) const {
  if (depth <= 0) return 1;
  if (depth == 1) {
    Counter c;
    generate(c);
    return c.n;
  }
  MoveList l;
  legalMoves(l);
  std::uint64_t n = 0;
  for (Code c : l) {
    Position next = *this;
    next.make(c);
    n += next.perft(depth - 1);
  }
  return n;
}

}  // namespace pp::game
