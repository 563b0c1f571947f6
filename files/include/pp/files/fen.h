#pragma once
// The position of a game state as one FEN line: placement, side to move,
// castling rights, en-passant square, half-move clock and move number.

#include <string>

#include "pp/game/GameState.h"

namespace pp::files {

std::string positionFen(const game::GameState& s);

}  // namespace pp::files
