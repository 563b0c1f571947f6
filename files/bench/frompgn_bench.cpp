// kvz frompgn --all beside pgn-extract -s, whole processes (start-up
// included), on one PGN file of a few hundred long engine self-play games
// made when the benchmark starts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pp/files/game_text.h"
#include "pp/files/pgn.h"
#include "pp/game/game.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"
#include "reference_tools.h"
#include "support.h"

namespace {

constexpr int kGames = 300;
constexpr int kMaxPlies = 300;

struct Corpus {
  pp::test::TempDir dir{"frompgn"};
  std::string pgn;
  std::size_t games = 0, plies = 0;
};

// Engine games from a few random first moves, the engine choosing at depth
// 1 afterwards; each game as the program exports it.
void make(Corpus& out) {
    const std::string path = pp::game::test::findEngine();
    if (path.empty()) throw std::runtime_error("stockfish is not installed");
    pp::game::test::Engine e(path);
    std::mt19937 rng(1904);
    std::string text;
    while (out.games < kGames) {
      pp::game::Game g;
      std::string moves;
      for (int ply = 0; ply < kMaxPlies && !g.state().vorbei(); ++ply) {
        std::string m;
        if (ply < 8) {
          const auto legal = g.legalMoves();
          m = pp::game::test::uci(legal[rng() % legal.size()]);
        } else {
          m = e.bestmove("position startpos moves" + moves, 1);
        }
        if (m.size() < 4 || !g.play(pp::game::test::move(m)).accepted()) break;
        moves += " " + m;
      }
      if (g.moves().size() < 80) continue;  // long games only
      const auto x = pp::files::pgnOfGameFile(pp::files::gameFileBytes(g, false), {});
      text += x.text + "\n";
      ++out.games;
      out.plies += g.moves().size();
    }
    out.pgn = out.dir.path("games.pgn");
    pp::test::writeFile(out.pgn, text);
}

const Corpus& corpus() {
  static const Corpus& c = [] () -> const Corpus& {
    static Corpus out;
    make(out);
    return out;
  }();
  return c;
}

// One run of a program, in wall time.
double runSeconds(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  pp::test::ChildProcess p(argv, "/dev/null");
  p.readAll(std::chrono::seconds(120));
  const int status = p.wait(std::chrono::seconds(120));
  const auto t1 = std::chrono::steady_clock::now();
  if (status != 0) throw std::runtime_error(argv[0] + " failed");
  return std::chrono::duration<double>(t1 - t0).count();
}

void counters(benchmark::State& st) {
  st.counters["games"] = static_cast<double>(corpus().games);
  st.counters["plies"] = static_cast<double>(corpus().plies);
}

void BM_KvzFromPgnAll(benchmark::State& st) {
  const Corpus& c = corpus();
  int n = 0;
  for (auto _ : st) {
    const std::string out = c.dir.path("kvz" + std::to_string(n++));
    st.SetIterationTime(runSeconds({KVZ_PATH, "frompgn", c.pgn, "--all", out}));
    std::filesystem::remove_all(out);
  }
  counters(st);
}
BENCHMARK(BM_KvzFromPgnAll)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PgnExtract(benchmark::State& st) {
  const std::string extract = "/usr/games/pgn-extract";
  if (access(extract.c_str(), X_OK) != 0) {
    st.SkipWithError("pgn-extract is not installed");
    return;
  }
  const Corpus& c = corpus();
  for (auto _ : st) st.SetIterationTime(runSeconds({extract, "-s", c.pgn, "-o", c.dir.path("out.pgn")}));
  counters(st);
}
BENCHMARK(BM_PgnExtract)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
