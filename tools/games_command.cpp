// kvz games: one line per game of a games folder, from its index and, for
// the game files the index does not know (or knows in an older state), from
// their moves. Reads only; the index is left as it is.

#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "pp/mailplay/games_index.h"
#include "pp/platform/text.h"

extern const char kGamesUsage[];
const char kGamesUsage[] =
    "\n"
    "  kvz games [DIR]      list the games of a games folder (default: the current\n"
    "                       folder), one tab-separated line per game: file,\n"
    "                       half-moves, \"white\", \"black\" or \"over\" (whose move),\n"
    "                       the last move's line or \"-\", the opponent's address,\n"
    "                       the player's colour, the state (\"running\", \"offer\" or\n"
    "                       the result), the day of the last move, the player's\n"
    "                       days left (\"-\" for none)\n";

int gamesCommand(const std::vector<std::string>& args, int (*usageError)(const std::string&));

namespace {

// Texts from mails and game files: no control character reaches the terminal
// or splits a column.
std::string field(const std::string& s) { return s.empty() ? "-" : pp::replaceWhere(s, pp::controlAt, ' '); }

std::string stateWord(const pp::mailplay::GameEntry& g) {
  using pp::mailplay::GameResult;
  switch (g.result) {
    case GameResult::WhiteWins: return "1-0";
    case GameResult::BlackWins: return "0-1";
    case GameResult::Draw: return "1/2-1/2";
    case GameResult::None: break;
  }
  if (g.state == pp::mailplay::GameState::OfferPending) return "offer";
  return g.over ? "over" : "running";
}

pp::mailplay::Day today() { return pp::mailplay::localDayOf(std::time(nullptr)); }

}  // namespace

int gamesCommand(const std::vector<std::string>& args, int (*usageError)(const std::string&)) {
  if (args.size() > 2) return usageError("wrong number of arguments for 'games'");
  const std::string dir = args.size() == 2 ? args[1] : ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::cerr << "kvz: " << dir << " is no folder\n";
    return 2;
  }
  const pp::mailplay::IndexLoad l = pp::mailplay::loadGamesIndex(dir);
  if (!l.error.empty()) std::cerr << "kvz: " << dir << ": " << l.error << "; the games are listed from their files\n";
  const pp::mailplay::Day now = today();
  std::string out;
  for (const auto& g : l.index.games) {
    const bool white = pp::mailplay::whiteToMove(g);
    std::string left = "-";
    if (g.clock.control.kind != pp::mailplay::TimeControl::Kind::None && !g.over) {
      const auto st = pp::mailplay::clockState(g.clock, now);
      left = std::to_string((g.playerWhite ? st.white : st.black).left);
    }
    out += field(g.file) + '\t' + std::to_string(g.halfMoves) + '\t' + (g.over ? "over" : white ? "white" : "black") +
           '\t' + field(g.lastMove) + '\t' + field(g.address) + '\t' + (g.playerWhite ? "white" : "black") + '\t' +
           stateWord(g) + '\t' + (g.lastMoveDay ? pp::mailplay::dayText(*g.lastMoveDay) : "-") + '\t' + left + '\n';
  }
  std::cout << out;
  if (!std::cout.flush()) {
    std::cerr << "kvz: cannot write the output\n";
    return 2;
  }
  return 0;
}
