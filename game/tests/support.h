#pragma once
// Small helpers for the game tests: positions from a FEN text, the board as
// FEN placement, moves in coordinate notation ("e2e4").

#include <string>
#include <string_view>

#include "pp/game/GameState.h"
#include "pp/game/Rules.h"
#include "pp/game/SchachGame.h"

namespace pp::game::test {

// Sets the pieces, side to move, castling rights, the en-passant pawn and the
// half-move clock of a FEN position. Missing pawns are parked, so each pawn
// list keeps eight.
void placeFen(GameState& s, std::string_view fen);

// The first field of a FEN: the pieces on the board.
std::string placement(const GameState& s);

Square sq(std::string_view name);       // "e2" -> (5, 2)
std::string uci(const Move& m);         // "e2e4"

// Clicks the two squares of "e2e4" on the game's board; "e7e8n" then shows
// the candidates up to the knight and accepts it.
void play(SchachGame& g, std::string_view move);

}  // namespace pp::game::test
