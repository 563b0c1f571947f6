#pragma once
// How the pieces reach squares, as bit sets of squares (bit n = square n,
// A1 = 0): the tables behind the compact position's move generator.

#include <array>
#include <bit>
#include <cstdint>

namespace pp::game::bb {

using Set = std::uint64_t;

inline constexpr Set bit(int sq) { return Set{1} << sq; }
inline int first(Set s) { return std::countr_zero(s); }
inline int last(Set s) { return 63 - std::countl_zero(s); }
inline int popFirst(Set& s) {
  const int i = std::countr_zero(s);
  s &= s - 1;
  return i;
}
inline bool several(Set s) { return (s & (s - 1)) != 0; }

// Directions: north, east, north-east, north-west grow the square number.
enum Dir { North, East, NorthEast, NorthWest, South, West, SouthWest, SouthEast };

struct Tables {
  std::array<std::array<Set, 64>, 8> ray{};  // squares from sq in a direction, sq excluded
  std::array<Set, 64> knight{}, king{};
  std::array<std::array<Set, 64>, 2> pawn{};  // the squares a pawn of colour c on sq attacks
  std::array<std::array<Set, 64>, 64> between{};  // strictly between two squares on a line
  std::array<std::array<Set, 64>, 64> line{};     // the whole line through both, empty if none
  std::array<Set, 64> rookEmpty{}, bishopEmpty{};
};
extern const Tables kTables;

inline Set rayAttack(int d, int sq, Set occ) {
  Set a = kTables.ray[static_cast<std::size_t>(d)][static_cast<std::size_t>(sq)];
  const Set b = a & occ;
  if (b) {
    const int s = d < South ? first(b) : last(b);
    a ^= kTables.ray[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)];
  }
  return a;
}
inline Set rookAttacks(int sq, Set occ) {
  return rayAttack(North, sq, occ) | rayAttack(East, sq, occ) | rayAttack(South, sq, occ) |
         rayAttack(West, sq, occ);
}
inline Set bishopAttacks(int sq, Set occ) {
  return rayAttack(NorthEast, sq, occ) | rayAttack(NorthWest, sq, occ) | rayAttack(SouthEast, sq, occ) |
         rayAttack(SouthWest, sq, occ);
}
inline Set knightAttacks(int sq) { return kTables.knight[static_cast<std::size_t>(sq)]; }
inline Set kingAttacks(int sq) { return kTables.king[static_cast<std::size_t>(sq)]; }
inline Set pawnAttacks(int colour, int sq) {
  return kTables.pawn[static_cast<std::size_t>(colour)][static_cast<std::size_t>(sq)];
}
inline Set between(int a, int b) { return kTables.between[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]; }
inline Set line(int a, int b) { return kTables.line[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]; }

// Keys of the position hash: piece (0..15) on square, side to move, castling
// rights, en-passant column.
struct Keys {
  std::array<std::array<std::uint64_t, 64>, 16> piece{};
  std::uint64_t blackToMove = 0;
  std::array<std::uint64_t, 16> castling{};
  std::array<std::uint64_t, 8> epColumn{};
};
extern const Keys kKeys;

}  // namespace pp::game::bb
