// Speed of the game value beside the independent programs, in one run:
// perft from the start position to depth 6 and from Kiwipete to depth 5
// beside the engine's "go perft", and a 200-half-move game replayed with the
// legal moves of its last position listed, beside chess.js doing the same
// and beside the window's click replay.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pp/game/SchachGame.h"
#include "pp/game/game.h"
#include "pp/platform/poll_loop.h"
#include "reference_tools.h"
#include "support.h"

namespace {

using pp::game::Game;
using pp::game::Move;
using pp::game::Position;

const char* fenOf(int which) { return which == 0 ? pp::game::test::kStartFen : pp::game::test::kKiwipete; }

void BM_Perft(benchmark::State& st) {
  const Position p = *Position::fromFen(fenOf(static_cast<int>(st.range(0))));
  const int depth = static_cast<int>(st.range(1));
  std::uint64_t n = 0;
  for (auto _ : st) {
    n = p.perft(depth);
    benchmark::DoNotOptimize(n);
  }
  st.counters["nodes"] = static_cast<double>(n);
  st.counters["nodes/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Perft)->ArgNames({"kiwipete", "depth"})->Args({0, 6})->Args({1, 5})->Unit(benchmark::kMillisecond);

// The engine's perft, timed from the command to its count.
void BM_EnginePerft(benchmark::State& st) {
  const std::string path = pp::game::test::findEngine();
  if (path.empty()) {
    st.SkipWithError("stockfish is not installed");
    return;
  }
  pp::game::test::Engine e(path);
  const int depth = static_cast<int>(st.range(1));
  std::uint64_t n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    e.send(std::string("position fen ") + fenOf(static_cast<int>(st.range(0))));
    e.send("go perft " + std::to_string(depth));
    const auto lines = e.readUntil("Nodes searched");
    const auto t1 = std::chrono::steady_clock::now();
    if (!lines) {
      st.SkipWithError("no answer from the engine");
      return;
    }
    n = std::stoull(lines->back().substr(lines->back().find(':') + 1));
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  st.counters["nodes"] = static_cast<double>(n);
  st.counters["nodes/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EnginePerft)
    ->ArgNames({"kiwipete", "depth"})
    ->Args({0, 6})
    ->Args({1, 5})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 200-half-move game of random legal moves that does not end early.
const std::vector<Move>& longGame() {
  static const std::vector<Move> game = [] {
    for (unsigned seed = 1;; ++seed) {
      std::mt19937 rng(seed);
      Game g;
      while (g.moves().size() < 200) {
        const auto moves = g.legalMoves();
        if (moves.empty()) break;
        g.play(moves[rng() % moves.size()]);
      }
      if (g.moves().size() == 200 && !g.state().vorbei()) return g.moves();
    }
  }();
  return game;
}

void BM_Replay200PliesAndLegalMoves(benchmark::State& st) {
  const std::vector<Move>& game = longGame();
  std::size_t n = 0;
  for (auto _ : st) {
    Game g;
    for (const Move& m : game) g.play(m);
    n = g.legalMoves().size();
    benchmark::DoNotOptimize(n);
  }
  st.counters["moves"] = static_cast<double>(n);
}
BENCHMARK(BM_Replay200PliesAndLegalMoves)->Unit(benchmark::kMicrosecond);

// The same through the window's click handler and its judge.
void BM_WindowReplay200PliesAndLegalMoves(benchmark::State& st) {
  const std::vector<Move>& game = longGame();
  pp::PollLoop loop;
  pp::game::SchachGame g(loop);
  std::size_t n = 0;
  for (auto _ : st) {
    g.Button2Click();
    g.state().LadenAktiv = true;
    for (const Move& m : game) pp::game::test::play(g, pp::game::test::uci(m));
    g.state().LadenAktiv = false;
    n = pp::game::acceptedMoves(g.state()).size();
    benchmark::DoNotOptimize(n);
  }
  st.counters["moves"] = static_cast<double>(n);
}
BENCHMARK(BM_WindowReplay200PliesAndLegalMoves)->Unit(benchmark::kMicrosecond);

void BM_ChessJsReplay200PliesAndLegalMoves(benchmark::State& st) {
  static pp::game::test::ChessJs js;
  if (!js.ok()) {
    st.SkipWithError(js.why().c_str());
    return;
  }
  std::vector<std::string> moves;
  for (const Move& m : longGame()) moves.push_back(pp::game::test::uci(m));
  for (auto _ : st) st.SetIterationTime(js.replayNanos(moves, 50) / 1e9);
}
BENCHMARK(BM_ChessJsReplay200PliesAndLegalMoves)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
