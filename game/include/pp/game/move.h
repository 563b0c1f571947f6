#pragma once
// A move as it travels between the game, its files and the tools: the two
// squares and, for a pawn reaching the last row, the piece it becomes.

#include <cstddef>
#include <functional>

#include "pp/game/pieces.h"

namespace pp::game {

struct Move {
  Square from, to;
  // The piece a promoting pawn becomes; Bauer for every other move.
  Art promotion = Art::Bauer;

  bool promotes() const { return promotion != Art::Bauer; }
  friend constexpr bool operator==(Move, Move) = default;
  friend constexpr auto operator<=>(Move a, Move b) {
    if (a.from.x != b.from.x) return a.from.x <=> b.from.x;
    if (a.from.y != b.from.y) return a.from.y <=> b.from.y;
    if (a.to.x != b.to.x) return a.to.x <=> b.to.x;
    if (a.to.y != b.to.y) return a.to.y <=> b.to.y;
    return a.promotion <=> b.promotion;
  }
};

}  // namespace pp::game

template <>
struct std::hash<pp::game::Move> {
  std::size_t operator()(const pp::game::Move& m) const noexcept {
    const auto part = [](int v) { return static_cast<std::size_t>(v & 0xf); };
    return part(m.from.x) | part(m.from.y) << 4 | part(m.to.x) << 8 | part(m.to.y) << 12 |
           static_cast<std::size_t>(m.promotion) << 16;
  }
};
