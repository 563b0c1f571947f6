#pragma once
// Positions as FEN lines: the whole line of a game state (placement, side to
// move, castling rights, en-passant square, half-move clock, move number),
// its first field alone, and a game state set up from a line.

#include <string>
#include <string_view>

#include "pp/game/game_state.h"

namespace pp::game {

// The pieces on the board, as the position test sees them (where two share a
// square, the later list wins).
std::string fenPlacement(const Stellung& s);

std::string positionFen(const GameState& s);

// Sets the pieces, side to move, castling rights, the en-passant pawn and the
// half-move clock of a FEN position. Missing pawns are parked, so each pawn
// list keeps eight. The en-passant pawn's double step becomes the newest entry
// of its side's move list, as a game that got there would show it.
void placeFen(GameState& s, std::string_view fen);

}  // namespace pp::game
