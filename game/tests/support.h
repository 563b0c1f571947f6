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
// Castling both ways, pins and en passant in one middlegame.
inline constexpr char kKiwipete[] = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// A pawn on B7 whose promotion stalemates the black king on H1 unless it
// becomes a rook or a knight.
inline constexpr char kPromotionStalemates[] = "8/1P6/8/8/8/8/8/5K1k w - - 0 1";
// Positions the judges are held against the independent programs in:
inline constexpr const char* kConformancePositions[] = {
    // Castling both ways for both sides, with squares under attack and pins.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -",
    "r3k2r/8/8/8/8/8/6p1/R3K2R w KQkq -",
    "r3k2r/2P5/8/8/8/8/8/R3K2R b KQkq -",
    "rN2k2r/8/8/8/8/8/8/R3K2R b KQkq -",
    "r3k2r/8/8/8/8/8/8/Rn2K2R w KQkq -",
    "r3k2r/8/8/8/8/8/8/R3K2R w Kk -",
    "r3k2r/8/8/8/8/8/8/R3K2R w Qq -",
    "1r2k2r/8/8/8/8/8/8/R3K1R1 w Qk -",
    "r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq -",   // in check: no castling
    "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq -",   // F2 rook attacks F1 and checks
    "r3k2r/8/8/8/8/8/8/R3K1r1 w Qkq -",     // rook on G1
    "r3k2r/8/8/8/2b5/8/8/R3K2R w KQkq -",   // bishop covers F1
    "r3k2r/8/8/8/8/8/3n4/R3K2R w KQkq -",   // knight checks from D2... no: it covers B1, F1
    // En passant: plain, pinned along the rank, out of check, discovered check.
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq d6",
    "8/8/8/KPp4r/8/8/8/7k w - c6",
    "8/8/8/1k6/2pP4/8/8/4K3 b - d3",
    "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/8/3k4/8/2pP4/8/B7/4K3 b - d3",       // taking would open the bishop's diagonal
    "4k3/8/8/r2Pp2K/8/8/8/8 w - e6",
    // Promotion: straight, by capture, out of check, under pin.
    "r1b1k3/1P6/8/8/8/8/8/4K3 w - -",
    "4k3/8/8/8/8/8/6p1/4K2R b K -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "3r4/2P1k3/8/8/8/8/8/2K5 w - -",
    "1k6/8/8/8/8/8/1p4p1/R3K2R b KQ -",
    "4k3/8/8/8/8/8/8/r1p1K3 b - -",
    // Pins, double check, checks by every kind.
    "4k3/4r3/8/8/8/4B3/8/4K3 w - -",
    "4k3/8/8/b7/8/2N5/8/4K3 w - -",
    "4k3/8/8/8/8/3n4/8/r3K3 w - -",
    "4k3/8/8/8/8/8/3p4/4K3 w - -",
    "4k3/8/8/8/8/5n2/8/4K2R w K -",
    "7k/8/8/8/8/8/6q1/7K w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 b - -",
    // Mate and stalemate: nothing is accepted.
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",
    "7k/5Q2/6K1/8/8/8/8/8 b - -",
};

using pp::game::placeFen;
inline std::string placement(const GameState& s) { return fenPlacement(s); }

Square sq(std::string_view name);       // "e2" -> (5, 2)
std::string uci(const Move& m);         // "e2e4", "e7e8n"
Move move(std::string_view uci);        // "e7e8n" -> e7, e8, Springer

// Clicks the two squares of "e2e4" on the game's board; "e7e8n" then shows
// the candidates up to the knight and accepts it.
void play(SchachGame& g, std::string_view move);

}  // namespace pp::game::test
