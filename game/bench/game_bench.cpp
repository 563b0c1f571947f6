// Speed of the move judge: one click pair, every accepted move of a
// middlegame position, and a 300-half-move game replayed through the click
// handler.
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "pp/game/SchachGame.h"
#include "pp/platform/poll_loop.h"

namespace {

using pp::game::Move;
using pp::game::SchachGame;
using pp::game::Square;

Square at(const char* s) { return {s[0] - 'a' + 1, s[1] - '0'}; }

void play(SchachGame& g, const char* m) {
  g.clickSquare(at(m));
  g.clickSquare(at(m + 2));
}

// A closed Spanish game after 13 moves: both sides castled, pieces developed.
const char* const kMiddlegame[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1",
                                   "f8e7", "f1e1", "b7b5", "a4b3", "d7d6", "c2c3", "e8g8", "h2h3", "c6a5",
                                   "b3c2", "c7c5", "d2d4", "d8c7", "b1d2", "c5d4", "c3d4"};

struct Middlegame {
  pp::PollLoop loop;
  SchachGame game{loop};
  Middlegame() {
    for (const char* m : kMiddlegame) play(game, m);
    if (game.state().ListBox1.items.size() != 13) throw std::logic_error("middlegame line refused");
  }
};

void BM_JudgeOneClickPair(benchmark::State& st) {
  Middlegame mg;
  const pp::game::GameState& s = mg.game.state();
  bool ok = false;
  for (auto _ : st) {
    ok = pp::game::wouldAccept(s, at("c7"), at("c2"));  // queen takes the bishop
    benchmark::DoNotOptimize(ok);
  }
  if (!ok) st.SkipWithError("c7c2 refused");
}
BENCHMARK(BM_JudgeOneClickPair);

void BM_AcceptedMovesMiddlegame(benchmark::State& st) {
  Middlegame mg;
  std::size_t n = 0;
  for (auto _ : st) {
    auto moves = pp::game::acceptedMoves(mg.game.state());
    n = moves.size();
    benchmark::DoNotOptimize(moves.data());
  }
  st.counters["moves"] = static_cast<double>(n);
}
BENCHMARK(BM_AcceptedMovesMiddlegame)->Unit(benchmark::kMicrosecond);

// A 300-half-move game of random accepted moves, made once.
std::vector<Move> longGame() {
  for (unsigned seed = 1;; ++seed) {
    pp::PollLoop loop;
    SchachGame g(loop);
    std::mt19937 rng(seed);
    std::vector<Move> game;
    while (game.size() < 300) {
      const auto moves = pp::game::acceptedMoves(g.state());
      if (moves.empty()) break;
      const Move m = moves[rng() % moves.size()];
      g.clickSquare(m.from);
      g.clickSquare(m.to);
      game.push_back(m);
    }
    if (game.size() == 300) return game;
  }
}

void BM_Replay300HalfMoves(benchmark::State& st) {
  const std::vector<Move> game = longGame();
  pp::PollLoop loop;
  SchachGame g(loop);
  for (auto _ : st) {
    g.Button2Click();
    g.state().LadenAktiv = true;
    for (const Move& m : game) {
      g.clickSquare(m.from);
      g.clickSquare(m.to);
    }
    g.state().LadenAktiv = false;
    if (g.state().ListBox1.items.size() + g.state().ListBox2.items.size() != 300) {
      st.SkipWithError("replay refused a move");
      break;
    }
  }
}
BENCHMARK(BM_Replay300HalfMoves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
