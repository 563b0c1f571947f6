#pragma once
// A headless main window for the game-file tests: the game, its files and
// clocks on a loop with a test clock.

#include <string>

#include "pp/files/clocks.h"
#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/file_bytes.h"

namespace pp::files {

inline game::Square sq(const char* t) { return {t[0] - 'A' + 1, t[1] - '0'}; }

struct Window : HeadlessGame {
  explicit Window(PollLoop& loop) : HeadlessGame(loop), clocks(game, dialogs) {
    // Every load sets up a new board right after it says so.
    files.onReplay = [this] {
      ++newGames;
      clocks.fileLoaded();
    };
    game.Button2Click();
    newGames = 0;
  }
  void move(const char* from, const char* to) {
    game.clickSquare(sq(from));
    game.clickSquare(sq(to));
  }
  const std::vector<std::string>& white() { return game.state().ListBox1.items; }
  const std::vector<std::string>& black() { return game.state().ListBox2.items; }

  Clocks clocks;
  int newGames = 0;  // new games set up (each load starts one)
};

inline std::string slurp(const std::string& p) { return test::readFile(p); }
inline void put(const std::string& p, const std::string& bytes) { test::writeFile(p, bytes); }

}  // namespace pp::files
