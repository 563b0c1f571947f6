// How each kind of piece moves, as tables of reachable squares; the
// position's attack test stands on them.
#include "bitboards.h"
#include "pp/game/position.h"

namespace pp::game {
namespace bb {
namespace {

constexpr int kSteps[8][2] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}, {0, -1}, {-1, 0}, {-1, -1}, {1, -1}};

bool inside(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }

Tables makeTables() {
  Tables t;
  for (int sq = 0; sq < 64; ++sq) {
    const int x = sq % 8, y = sq / 8;
    for (int d = 0; d < 8; ++d) {
      Set r = 0;
      for (int cx = x + kSteps[d][0], cy = y + kSteps[d][1]; inside(cx, cy); cx += kSteps[d][0], cy += kSteps[d][1])
        r |= bit(cy * 8 + cx);
      t.ray[static_cast<std::size_t>(d)][static_cast<std::size_t>(sq)] = r;
      if (inside(x + kSteps[d][0], y + kSteps[d][1]))
        t.king[static_cast<std::size_t>(sq)] |= bit((y + kSteps[d][1]) * 8 + x + kSteps[d][0]);
    }
    constexpr int kJumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (const auto& j : kJumps)
      if (inside(x + j[0], y + j[1])) t.knight[static_cast<std::size_t>(sq)] |= bit((y + j[1]) * 8 + x + j[0]);
    for (int c = 0; c < 2; ++c) {
      const int ny = y + (c == 0 ? 1 : -1);
      for (int dx : {-1, 1})
        if (inside(x + dx, ny)) t.pawn[static_cast<std::size_t>(c)][static_cast<std::size_t>(sq)] |= bit(ny * 8 + x + dx);
    }
  }
  for (int a = 0; a < 64; ++a) {
    const auto ua = static_cast<std::size_t>(a);
    for (int d = 0; d < 8; ++d) {
      const Set r = t.ray[static_cast<std::size_t>(d)][ua];
      (d == North || d == East || d == South || d == West ? t.rookEmpty : t.bishopEmpty)[ua] |= r;
      for (Set s = r; s;) {
        const int b = popFirst(s);
        const auto ub = static_cast<std::size_t>(b);
        t.between[ua][ub] = r & ~t.ray[static_cast<std::size_t>(d)][ub] & ~bit(b);
        const int back = (d + 4) % 8;
        t.line[ua][ub] = r | t.ray[static_cast<std::size_t>(back)][ua] | bit(a);
      }
    }
  }
  return t;
}

// A fixed generator, so that keys are the same in every run.
Keys makeKeys() {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  Keys k;
  for (auto& p : k.piece)
    for (auto& sq : p) sq = next();
  k.blackToMove = next();
  std::array<std::uint64_t, 4> right{};
  for (auto& r : right) r = next();
  for (std::size_t m = 0; m < 16; ++m)
    for (std::size_t b = 0; b < 4; ++b)
      if (m & (std::size_t{1} << b)) k.castling[m] ^= right[b];
  for (auto& e : k.epColumn) e = next();
  return k;
}

}  // namespace

const Tables kTables = makeTables();
const Keys kKeys = makeKeys();

}  // namespace bb

using namespace bb;

std::uint64_t Position::attackersTo(int sq, std::uint64_t occ) const {
  const int them = side_ ^ 1;
  const Set their = colours_[static_cast<std::size_t>(them)];
  const Set diag = (kinds_[static_cast<int>(Art::Laeufer)] | kinds_[static_cast<int>(Art::Dame)]) & their;
  const Set straight = (kinds_[static_cast<int>(Art::Turm)] | kinds_[static_cast<int>(Art::Dame)]) & their;
  return (pawnAttacks(side_, sq) & kinds_[static_cast<int>(Art::Bauer)] & their) |
         (knightAttacks(sq) & kinds_[static_cast<int>(Art::Springer)] & their) |
         (kingAttacks(sq) & kinds_[static_cast<int>(Art::Koenig)] & their) |
         (diag ? bishopAttacks(sq, occ) & diag : 0) | (straight ? rookAttacks(sq, occ) & straight : 0);
}

bool Position::attackedBy(int sq, bool weiss) const {
  const std::size_t c = weiss ? 0 : 1;
  const Set their = colours_[c];
  const Set occ = occupied();
  const Set diag = (kinds_[static_cast<int>(Art::Laeufer)] | kinds_[static_cast<int>(Art::Dame)]) & their;
  const Set straight = (kinds_[static_cast<int>(Art::Turm)] | kinds_[static_cast<int>(Art::Dame)]) & their;
  return (pawnAttacks(weiss ? 1 : 0, sq) & kinds_[static_cast<int>(Art::Bauer)] & their) ||
         (knightAttacks(sq) & kinds_[static_cast<int>(Art::Springer)] & their) ||
         (kingAttacks(sq) & kinds_[static_cast<int>(Art::Koenig)] & their) || (bishopAttacks(sq, occ) & diag) ||
         (rookAttacks(sq, occ) & straight);
}

int Position::kingSquare(bool weiss) const {
  const Set k = pieces(Art::Koenig, weiss);
  return k ? first(k) : -1;
}

bool Position::inCheck() const {
  const int k = kingSquare(side_ == 0);
  return k >= 0 && attackersTo(k, occupied()) != 0;
}

}  // namespace pp::game
