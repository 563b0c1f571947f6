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

// What of a move line names its move: the squares and the promotion piece
// (none recorded counts as a queen, as a replay makes it); a line that names
// no squares stands for itself.
std::string moveKey(std::string_view line);
// Two move lines name the same move.
bool sameMove(std::string_view a, std::string_view b);

Fit judgeFit(const std::vector<std::string>& mine, const std::vector<std::string>& received);

// "continues 2", "same", "older 1", "diverges 5".
std::string fitWords(const Fit& f);

// A received game judged against the player's, as a receipt and the kvz
// tool judge it: the fit, and the move to name, which is the game's last
// move (with a leading blank, as a subject carries it), not what the
// subject claims.
struct ReceivedGame {
  Fit fit;
  std::string moveText;         // empty for a game without moves
  bool subjectDiffers = false;  // the subject named another move
};
ReceivedGame judgeReceivedGame(std::string_view gameBytes, const std::vector<std::string>& mine,
                               std::string_view subjectMove);

// The player's game with a sender whose files are "<fileBase>.kvz" in the
// working folder: the board's moves when the board holds a game with that
// sender, else the file's (none when it is missing or unreadable).
std::vector<std::string> playersGame(const std::vector<std::string>* boardGame, const std::string& fileBase);

// Where a received game that is not loaded is kept: beside "<fileBase>.kvz",
// named by the game's hash so that it never meets the player's file or
// another kept game. The name begins with "<fileBase>.kvz", so a load of it
// still reads the opponent's address from it.
std::string keptGameFileName(const std::string& fileBase, std::string_view gameBytes);

}  // namespace pp::mailplay
