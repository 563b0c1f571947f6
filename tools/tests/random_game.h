#pragma once
// Random games for the kvz tests: any move the window's judge accepts, a
// random piece for a promotion, played on a window's game.

#include <random>
#include <string>
#include <vector>

#include "pp/files/game_files.h"
#include "support.h"

namespace pp::tools::test {

// Plays up to `plies` random moves on w; returns them as played ("e7e8n").
inline std::vector<std::string> randomMoves(std::mt19937& rng, int plies, files::HeadlessGame& w) {
  std::vector<std::string> out;
  for (int i = 0; i < plies; ++i) {
    const auto moves = game::acceptedMoves(w.game.state());
    if (moves.empty()) break;
    const auto m = moves[rng() % moves.size()];
    std::string u = game::test::uci(m);
    bool pawn = false;
    for (const auto& f : w.game.state().liste(game::Art::Bauer, w.game.state().WeissAmZug))
      pawn = pawn || f.isOn(m.from.x, m.from.y);
    if (pawn && (m.to.y == 8 || m.to.y == 1)) u += "qrnb"[rng() % 4];
    game::test::play(w.game, u);
    out.push_back(u);
  }
  return out;
}

inline std::vector<std::string> randomMoves(std::mt19937& rng, int plies) {
  files::HeadlessGame w;
  return randomMoves(rng, plies, w);
}

}  // namespace pp::tools::test
