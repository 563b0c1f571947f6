// Speed of kvz pgn and kvz frompgn, in process, for a 300-half-move game,
// beside chess.js doing the same in the same run: making the PGN of the
// game's moves, and reading that PGN into a position.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_going_moves.h"
#include "pp/files/game_files.h"
#include "pp/files/pgn.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "reference_tools.h"
#include "support.h"

namespace {

struct Game {
  std::string kvz, pgn;
  std::vector<std::string> moves;
};

// 300 half-moves chosen among the accepted moves, avoiding moves that end the game.
const Game& longGame() {
  static const Game g = [] {
    Game out;
    pp::files::HeadlessGame h;
    pp::game::SchachGame& game = h.game;
    pp::files::GameFiles& files = h.files;
    for (std::uint64_t n = 0; out.moves.size() < 300; ++n) {
      const auto pick = pp::files::test::pickMove(game.state(), n);
      if (!pick) break;
      out.moves.push_back(pp::game::test::uci(*pick));
      game.clickSquare(pick->from);
      game.clickSquare(pick->to);
      if (game.Timer1.enabled()) {
        out.moves.back() += 'q';
        game.Button3Click();
      }
    }
    if (out.moves.size() != 300) throw std::logic_error("the game ended early");
    game.Label5.caption = "00:41:17";
    game.Label6.caption = "01:02:03";
    out.kvz = files.fileBytes();
    out.pgn = pp::files::pgnOfGameFile(out.kvz, {}).text;
    return out;
  }();
  return g;
}

void BM_KvzPgn300HalfMoves(benchmark::State& st) {
  const Game& g = longGame();
  std::size_t bytes = 0;
  for (auto _ : st) {
    const auto e = pp::files::pgnOfGameFile(g.kvz, {});
    bytes = e.text.size();
    benchmark::DoNotOptimize(e.text.data());
  }
  st.counters["pgn_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KvzPgn300HalfMoves)->Unit(benchmark::kMillisecond);

void BM_KvzFromPgn300HalfMoves(benchmark::State& st) {
  const Game& g = longGame();
  for (auto _ : st) {
    const auto p = pp::files::pgnImport(g.pgn);
    if (p.fehler != pp::files::PgnFehler::Keiner) st.SkipWithError("the PGN was refused");
    benchmark::DoNotOptimize(p.kvz.data());
  }
}
BENCHMARK(BM_KvzFromPgn300HalfMoves)->Unit(benchmark::kMillisecond);

// chess.js times its own loop; each iteration reports the mean of 20 runs.
pp::game::test::ChessJs& chessJs() {
  static pp::game::test::ChessJs js;
  return js;
}

// Each iteration reports the time chess.js measured for the long game;
// without chess.js the benchmark is skipped with the reason.
template <class Nanos>
void chessJsRuns(benchmark::State& st, Nanos nanos) {
  auto& js = chessJs();
  if (!js.ok()) {
    st.SkipWithError(js.why().c_str());
    return;
  }
  const Game& g = longGame();
  for (auto _ : st) st.SetIterationTime(nanos(js, g) / 1e9);
}

void BM_ChessJsPgn300HalfMoves(benchmark::State& st) {
  chessJsRuns(st, [](pp::game::test::ChessJs& js, const Game& g) { return js.exportNanos(g.moves, 20); });
}
BENCHMARK(BM_ChessJsPgn300HalfMoves)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ChessJsFromPgn300HalfMoves(benchmark::State& st) {
  chessJsRuns(st, [](pp::game::test::ChessJs& js, const Game& g) { return js.importNanos(g.pgn, 20); });
}
BENCHMARK(BM_ChessJsFromPgn300HalfMoves)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
