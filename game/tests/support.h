#pragma once
// Small helpers for the game tests: positions from a FEN text, the board as
// FEN placement, moves in coordinate notation ("e2e4").

#include <string>
#include <string_view>

#include "pp/game/game_state.h"
#include "pp/game/rules.h"
#include "pp/game/SchachGame.h"
#include "pp/game/fen.h"

namespace pp::game::test {

// Positions from a FEN text and the board as FEN placement.
inline constexpr char kStartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// A pawn on B7 whose promotion stalemates the black king on H1 unless it
// becomes a rook or a knight.
inline constexpr char kPromotionStalemates[] = "8/1P6/8/8/8/8/8/5K1k w - - 0 1";
using pp::game::placeFen;
inline std::string placement(const GameState& s) { return fenPlacement(s); }

Square sq(std::string_view name);       // "e2" -> (5, 2)
std::string uci(const Move& m);         // "e2e4"

// Clicks the two squares of "e2e4" on the game's board; "e7e8n" then shows
// the candidates up to the knight and accepts it.
void play(SchachGame& g, std::string_view move);

}  // namespace pp::game::test
