#pragma once
// The game file's lines, without any board: the writer's line order and the
// reader's view of a move line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/files/text.h"
#include "pp/game/game.h"
#include "pp/game/move.h"

namespace pp::files {

// The move entries in playing order: White's oldest move first, each White
// move followed by Black's reply. The lists hold the newest entry at index 0,
// as the window's lists do; a Black entry without a White partner is left out.
std::vector<std::string> playingOrder(const std::vector<std::string>& white, const std::vector<std::string>& black);

// The move lines of a game file's bytes, in UTF-8: the lines before the
// first clock line.
std::vector<std::string> moveLinesOf(const std::string& bytes);

// The bytes of a game file (Windows-1252, CR LF after every line): the moves
// in playing order, the two clock lines and the rotation line. Texts are UTF-8.
std::string gameFileBytes(const std::vector<std::string>& white, const std::vector<std::string>& black,
                          const std::string& clockWhite, const std::string& clockBlack, bool invers);

// A move line as the reader sees it: the from-square at characters 3-4 and
// the to-square at 8-9 (counted from 1), each as the raw letter and digit.
// nullopt for a line shorter than nine characters.
struct MoveLineSquares {
  char fromFile, fromRank, toFile, toRank;
  // The piece a pawn was promoted to ('D', 'T', 'S' or 'L'), recorded as
  // "=" and the letter right behind the to-square; 0 when there is none.
  char promotion = 0;
};
std::optional<MoveLineSquares> readMoveLine(std::string_view line);

// The move of a move line: its two squares, a letter or digit off the board
// clamped to the nearest edge square (as the window's reader lands on it),
// and the recorded promotion piece. nullopt where readMoveLine has none.
std::optional<game::Move> moveOfLine(std::string_view line);

// A game file read as the reader reads it, without a board: the move lines
// in file order (each with its move, nullopt for a line too short), the
// texts of the two clock lines and the rotation line's answer.
struct GameFileLines {
  struct MoveLine {
    std::string text;  // UTF-8
    std::optional<game::Move> move;
  };
  std::vector<MoveLine> moves;
  std::optional<std::string> clockWhite, clockBlack;  // UTF-8, when the lines are there
  std::optional<bool> invers;
};
GameFileLines readGameFileLines(std::string_view bytes);
// The moves alone, in file order, lines without a move left out.
std::vector<game::Move> readGameFileMoves(std::string_view bytes);

// A game file played by the rules from the start: each move line's move is
// played (a piece recorded on a move that promotes nothing is not looked
// at, a promotion without one becomes a queen); the lines refused, as a
// load refuses them, are listed; the clocks' seconds are set where their
// texts are times.
struct PlayedGameFile {
  game::Game game;
  std::vector<std::string> refused;  // UTF-8
  GameFileLines lines;
};
PlayedGameFile playGameFile(std::string_view bytes);

// m as a record names it, made ready for play(): a piece named on a move
// that promotes nothing is not looked at.
game::Move recordedMove(const game::Position& p, game::Move m);

// The move entries of a game in playing order (zugeintrag of each move).
std::vector<std::string> moveEntries(const game::Game& g);
// The game file the window saves for the game: its entries, the clocks as
// "hh:mm:ss" of its seconds, the rotation.
std::string gameFileBytes(const game::Game& g, bool invers);

// The text after the first ": " of a clock line, or empty when there is none;
// at most kMaxClockText bytes, so a saved clock line keeps it whole (a longer
// one, from a line cut at kMaxLineLength, would be cut again by every load).
inline constexpr std::size_t kMaxClockText = kMaxLineLength - 14;  // less "Zeit schwarz: "
std::string clockValueOf(std::string_view line);

// Records an accepted promotion piece in a move entry: "B E7 - E8+" with 'S'
// and no check gives "B E7 - E8=S"; with check "B E7 - E8=S+". The check mark
// is the caller's verdict for the piece that stays.
std::string withPromotion(std::string_view entry, char piece, bool check);

}  // namespace pp::files
