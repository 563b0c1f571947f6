#pragma once
// Games in PGN, the exchange format of chess programs and databases: the
// export format for a game of the window, and the reading of a PGN game into
// the game file the program itself would have saved after playing it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pp/files/game_text.h"
#include "pp/game/verdict.h"

namespace pp::files {

// Larger PGN files are refused unread; a database of many thousand games
// still fits.
inline constexpr std::size_t kMaxPgnSize = 16u << 20;
// Longest game read; a game file of it stays below kMaxFileSize.
inline constexpr std::size_t kMaxPgnHalfMoves = 12000;

struct PgnTags {
  std::string event = "?", site = "?", date, round = "?";  // date empty: today
  std::string white = "?", black = "?";
};

// The result as PGN writes it: "1-0", "0-1", "1/2-1/2", or "*" while the
// game runs (a draw that may only be claimed included).
std::string resultToken(const game::Partiestand& p);

struct PgnExport {
  std::string text;
  // 0, or the half-move (counted from 1) the judge refused: the game was
  // played without move checking, and the moves end before it.
  std::size_t refusedAt = 0;
};

// The game of the two move lists (newest first, as the window holds them)
// and the clock captions, replayed through the move judge: the seven-tag
// roster, the moves in SAN, the clocks as [%clk] comments after each side's
// last move, the result from the game's state.
PgnExport pgnExport(const std::vector<std::string>& white, const std::vector<std::string>& black,
                    const std::string& clockWhite, const std::string& clockBlack, const PgnTags& tags);

// The PGN of a game file's bytes, played as a load plays them (refused
// lines are left out, as a load leaves them out).
PgnExport pgnOfGameFile(const std::string& bytes, const PgnTags& tags);
PgnExport pgnOfGame(const PlayedGameFile& f, const PgnTags& tags);

enum class PgnFehler {
  Keiner,
  ZuGross,      // the file exceeds kMaxPgnSize
  KeinePartie,  // no game with that number
  FenStellung,  // the game starts from a set-up position
  Syntax,       // a broken comment, tag or character (line)
  Unlesbar,     // a move that is no SAN (move number, side, text)
  Illegal,      // a move the judge refuses
  Mehrdeutig,   // a move more than one piece can make
  ZuLang,       // more than kMaxPgnHalfMoves half-moves
};

struct PgnImport {
  PgnFehler fehler = PgnFehler::Keiner;
  int zugnummer = 0;   // the move number of the refused move
  bool weiss = true;   // whose move it was
  std::string zug;     // its text
  int zeile = 0;       // the line of a syntax error
  std::size_t partien = 0;  // games seen (all of them when the one asked for is missing)
  std::string white, black;  // the players' tags
  std::string kvz;     // the game file's bytes, only when fehler is Keiner
};

// Reads game number `partie` (from 1) of a PGN text: tag pairs, comments,
// variations, NAGs and move numbers are skipped; every move is checked by
// the move judge; the last [%clk] comment of each side becomes its clock.
PgnImport pgnImport(std::string_view bytes, std::size_t partie = 1);

// Every game of a PGN text in file order, each read as pgnImport reads it
// (partien: the game's number). A broken text ends the list with a Syntax
// entry; a file over kMaxPgnSize gives one ZuGross entry.
std::vector<PgnImport> pgnImportAll(std::string_view bytes);

}  // namespace pp::files
