#pragma once
// Squares and the six piece kinds: the words every part of the game speaks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pp::game {

// A square (column x, row y), both 1..8; -1 = none.
struct Square {
  int x = -1;
  int y = -1;
  friend constexpr bool operator==(Square, Square) = default;
};

// Column letters; index 1..8 ("ABCDEFGH"), index 0 unused.
inline constexpr std::string_view Spaltenbuchstaben = " ABCDEFGH";

// "E2"; squares off the board give "?" for the part that is off.
std::string squareText(int x, int y);

enum class Art : std::uint8_t { Bauer, Laeufer, Springer, Turm, Dame, Koenig };
// The six kinds, in the order the move search looks at them.
inline constexpr std::array<Art, 6> kArten = {Art::Bauer, Art::Laeufer, Art::Springer,
                                               Art::Turm,  Art::Dame,    Art::Koenig};
// "B", "L", "S", "T", "D", "K".
char letter(Art a);
// The piece a promotion's letter names, "D", "T", "S" or "L" as the game
// file writes it; none for any other letter, no letter included: a pawn
// that reaches the last row without one becomes a queen.
std::optional<Art> promotionArt(char letter);

}  // namespace pp::game
