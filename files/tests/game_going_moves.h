#pragma once
// Deterministic play for tests and benchmarks: a seeded choice among the moves
// the judge accepts, preferring one after which the opponent can still move.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pp/game/rules.h"
#include "pp/game/SchachGame.h"

namespace pp::files::test {

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A move after which the opponent can still move, so the game goes on.
inline bool keepsGameGoing(const game::GameState& s, game::Move m) {
  game::GameState t = s;
  t.VonX = m.from.x;
  t.VonY = m.from.y;
  auto r = game::targetClick(t, m.to.x, m.to.y, true);
  if (!r.moved || r.ownKingAttacked) return false;
  return !game::acceptedMoves(t).empty();
}

// The first move from a seeded start that keeps the game going, or the start
// move itself when none does; nothing when the side to move has no move.
inline std::optional<game::Move> pickMove(const game::GameState& s, std::uint64_t seed) {
  const auto moves = game::acceptedMoves(s);
  if (moves.empty()) return std::nullopt;
  const std::size_t start = mix(seed) % moves.size();
  for (std::size_t k = 0; k < moves.size(); ++k)
    if (keepsGameGoing(s, moves[(start + k) % moves.size()])) return moves[(start + k) % moves.size()];
  return moves[start];
}

// The position of a piece letter among the promotion choice's candidates,
// in the order it shows them (queen first); 0 for any other letter.
inline int candidateIndex(char letter) {
  const std::string_view order = "DTSL";
  const auto p = order.find(letter);
  return p == std::string_view::npos ? 0 : int(p);
}

}  // namespace pp::files::test
