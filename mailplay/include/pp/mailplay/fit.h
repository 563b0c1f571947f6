#pragma once
// Whether a received game fits the game the player has. Games are compared
// by their moves alone (from-square, to-square, promotion piece), never by
// clock or rotation lines, piece letters or check marks.

#include <string>
#include <string_view>
#include <vector>

namespace pp::mailplay {

enum class FitKind {
  Continues,  // the player's moves, then n more
  Same,       // the very same moves: a duplicate
  Older,      // the player's first moves, n fewer: an old copy or a take-back
  Diverges,   // the games differ first at half-move n
};

struct Fit {
  FitKind kind = FitKind::Same;
  // Continues and Older: how many half-moves more or fewer; Diverges: the
  // first half-move that differs, counted from 1 for White's first move.
  int n = 0;
  // Diverges: the move lines at half-move n, the player's and the received
  // one, as the files write them (Windows-1252); either may be empty when
  // that game has ended before n.
  std::string mine, received;
};

// The move lines of a game file's bytes in playing order, as the reader sees
// them: everything before the first clock line.
std::vector<std::string> gameMoveLines(std::string_view fileBytes);

// Two move lines name the same move: the same squares and the same
// promotion piece (none recorded counts as a queen, as a replay makes it).
bool sameMove(std::string_view a, std::string_view b);

Fit judgeFit(const std::vector<std::string>& mine, const std::vector<std::string>& received);

// "continues 2", "same", "older 1", "diverges 5".
std::string fitWords(const Fit& f);

}  // namespace pp::mailplay
