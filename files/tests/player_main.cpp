// A headless copy of the program for the shared-file tests: one player (or a
// spectator) with its own event loop and real timers, playing through the
// game file as the window would. It picks its moves itself, moves only when
// its side is to move, and at the end writes what it saw to a result file.
// It starts as the window does with "Save/Load" stored ticked and the shared
// file as its load name, from the folder it is started in; it says "ready"
// once started and "unsaved" when a move of its own could not be saved.
//
//   files_player --file F --role white|black|watch --plies N --out R
//                [--seed S] [--think MS] [--timeout MS] [--script MOVES]
//   (--script "E2E4 E7E5 A7A8=S ...": the game's moves for both sides, the
//   player makes those of its side; a letter picks the promoted piece)
//   files_player --file F --hammer [--timeout MS]   (saves again and again)

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pp/files/clocks.h"
#include "pp/game/fen.h"
#include "pp/files/game_files.h"
#include "pp/game/rules.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "game_going_moves.h"

namespace {

using pp::files::test::candidateIndex;
using pp::files::test::mix;
using pp::files::test::pickMove;

struct Options {
  std::string file, role = "watch", out;
  int plies = 60, think = 80, timeout = 60000;
  std::uint64_t seed = 1;
  bool hammer = false;
  std::vector<std::string> script;
};


}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--file") o.file = next();
    else if (a == "--role") o.role = next();
    else if (a == "--out") o.out = next();
    else if (a == "--plies") o.plies = std::atoi(next().c_str());
    else if (a == "--think") o.think = std::atoi(next().c_str());
    else if (a == "--timeout") o.timeout = std::atoi(next().c_str());
    else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--hammer") o.hammer = true;
    else if (a == "--script") {
      std::istringstream in(next());
      for (std::string m; in >> m;) o.script.push_back(m);
      o.plies = int(o.script.size());
    }
    else {
      std::cerr << "files_player: unknown option " << a << "\n";
      return 2;
    }
  }
  if (o.file.empty()) return 2;

  pp::PollLoop loop;
  pp::files::HeadlessGame window(loop);
  pp::game::SchachGame& game = window.game;
  pp::files::GameFiles& files = window.files;
  pp::files::Clocks clocks(game, window.dialogs);
  auto& s = game.state();
  const auto deadline = loop.now() + pp::Millis(o.timeout);

  if (o.hammer) {
    files.LoadName = o.file;
    files.autoload();
    files.SaveName = o.file;
    bool announced = false;
    while (loop.now() < deadline) {
      files.autosave();
      if (!announced) {
        std::cout << "ready " << s.ListBox1.items.size() + s.ListBox2.items.size() << std::endl;
        announced = true;
      }
    }
    return 3;
  }

  game.CheckBox2.setChecked(true);
  files.LoadName = o.file;
  files.startShared();
  std::cout << "ready" << std::endl;
  bool saidUnsaved = false;

  const bool plays = o.role == "white" || o.role == "black";
  const bool white = o.role == "white";
  auto plies = [&] { return int(s.ListBox1.items.size() + s.ListBox2.items.size()); };
  std::set<int> seen;
  int lastPlies = -1;
  pp::Millis changedAt = loop.now();
  bool over = false;

  while (!over && loop.now() < deadline) {
    loop.runOnce(pp::Millis(5));
    const int n = plies();
    if (n != lastPlies) {
      lastPlies = n;
      changedAt = loop.now();
      seen.insert(n);
    }
    if (n >= o.plies) break;
    if (!plays || s.WeissAmZug != white) continue;
    // Players look at a new position before they answer; the first reply
    // waits for the spectator's slower first poll as well.
    const int think = n <= 1 ? std::max(o.think, 250) : o.think;
    if (loop.now() - changedAt < pp::Millis(think)) continue;
    int ticks = int(mix(o.seed + std::uint64_t(n)) % 4);
    if (!o.script.empty()) {
      const std::string& m = o.script[std::size_t(n)];
      if (m.size() < 4) return 2;
      game.clickSquare({m[0] - 'A' + 1, m[1] - '0'});
      game.clickSquare({m[2] - 'A' + 1, m[3] - '0'});
      ticks = m.size() >= 6 && m[4] == '=' ? candidateIndex(m[5]) : 0;
    } else {
      const auto pick = pickMove(s, o.seed * 1000 + std::uint64_t(n));
      if (!pick) {
        over = true;
        break;
      }
      game.clickSquare(pick->from);
      game.clickSquare(pick->to);
    }
    if (game.Timer1.enabled()) {
      // Take the queen, or wait for one of the other pieces.
      for (int t = 0; t < ticks; ++t) game.Timer1Timer();
      game.Button3Click();
    }
    if (!files.saveError().empty() && !saidUnsaved) {
      std::cout << "unsaved" << std::endl;
      saidUnsaved = true;
    }
    if (plies() >= o.plies) seen.insert(plies());
  }

  const bool done = plies() >= o.plies || over;
  if (!o.out.empty()) {
    std::ofstream out(o.out + ".tmp", std::ios::binary);
    out << "white:";
    for (auto it = s.ListBox1.items.rbegin(); it != s.ListBox1.items.rend(); ++it) out << " [" << *it << "]";
    out << "\nblack:";
    for (auto it = s.ListBox2.items.rbegin(); it != s.ListBox2.items.rend(); ++it) out << " [" << *it << "]";
    out << "\nfen: " << pp::game::positionFen(s) << "\nseen:";
    for (int v : seen) out << ' ' << v;
    out << "\nrefused: " << files.refusedLines().size() << "\n";
    out.close();
    std::rename((o.out + ".tmp").c_str(), o.out.c_str());
  }
  return done ? 0 : 1;
}
