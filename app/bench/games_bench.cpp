// A games folder of 1,000 games of 60 moves: the index built from the game
// files and read when it is current, the games list opened and sorted, and
// `kvz games` over the folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pp/app/games_list.h"
#include "pp/files/game_files.h"
#include "pp/game/rules.h"
#include "pp/mailplay/games_index.h"
#include "pp/testing/child_process.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace {

using namespace pp::mailplay;

constexpr int kGames = 1000;
constexpr int kHalfMoves = 120;

// A game of kHalfMoves legal half-moves, each picked at random among the
// moves the judge accepts; nullopt when it ended before.
std::optional<std::string> randomGame(std::mt19937& rng) {
  pp::files::HeadlessGame b;
  for (int i = 0; i < kHalfMoves; ++i) {
    const auto moves = pp::game::acceptedMoves(b.game.state(), true);
    if (moves.empty() || b.game.state().Stand.vorbei()) return std::nullopt;
    const auto m = moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng)];
    const std::string line =
        "? " + pp::game::squareText(m.from.x, m.from.y) + " - " + pp::game::squareText(m.to.x, m.to.y);
    if (!b.files.playLine(line) || b.game.state().Stand.vorbei()) return std::nullopt;
  }
  return b.files.fileBytes();
}

// The folder, made once: 1,000 files from 25 different games, each with an
// opponent, some with a second game beside the first.
struct Folder {
  pp::test::TempDir dir{"games-bench"};
  Folder() {
    std::mt19937 rng(20270104);
    std::vector<std::string> games;
    while (games.size() < 25)
      if (auto g = randomGame(rng)) games.push_back(std::move(*g));
    std::vector<std::string> taken;
    for (int i = 0; i < kGames; ++i) {
      const std::string address = "player" + std::to_string(i % 700) + "@example.org";
      const std::string file = newGameFileName(address, taken);
      taken.push_back(file);
      pp::test::writeFile(dir.path(file), games[static_cast<std::size_t>(i) % games.size()]);
    }
  }
  std::string index() const { return dir.path(kIndexFile); }
};

Folder& folder() {
  static Folder f;
  return f;
}

// Index entries with a correspondence clock on every game.
std::vector<GameEntry> clockedGames() {
  IndexLoad l = refreshGamesIndex(folder().dir.root());
  const Day today = dayFromCivil(2027, 3, 20);
  int k = 0;
  for (auto& g : l.index.games) {
    g.clock.control = {TimeControl::Kind::MovesInDays, 10, 50};
    g.clock.start = today - 400 - k % 50;
    for (int i = 0; i < g.halfMoves; ++i) {
      const Day d = g.clock.start + i * 3 + (k * 7 + i) % 3;
      g.clock.moves.push_back({d, d + 1});
    }
    g.lastMoveDay = g.clock.moves.empty() ? std::nullopt : std::optional<Day>(g.clock.moves.back().sent);
    ++k;
  }
  return l.index.games;
}

void BM_IndexRebuiltFromTheGameFiles(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    std::filesystem::remove(f.index());
    const IndexLoad l = refreshGamesIndex(f.dir.root());
    if (l.index.games.size() != kGames) state.SkipWithError("games missing");
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_IndexRebuiltFromTheGameFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexReadWhenCurrent(benchmark::State& state) {
  Folder& f = folder();
  GamesIndex idx;
  idx.games = clockedGames();
  saveGamesIndex(f.dir.root(), idx);
  for (auto _ : state) {
    const IndexLoad l = loadGamesIndex(f.dir.root());
    if (l.changed || l.index.games.size() != kGames) state.SkipWithError("index not current");
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_IndexReadWhenCurrent)->Unit(benchmark::kMillisecond);

// Opening the list: the index read, every row's clock counted, sorted by urgency.
void BM_GamesListOpens(benchmark::State& state) {
  Folder& f = folder();
  GamesIndex idx;
  idx.games = clockedGames();
  saveGamesIndex(f.dir.root(), idx);
  const Day today = dayFromCivil(2027, 3, 20);
  for (auto _ : state) {
    const IndexLoad l = loadGamesIndex(f.dir.root());
    pp::app::GamesList list;
    list.setGames(l.index.games, today);
    benchmark::DoNotOptimize(list.rows().data());
  }
}
BENCHMARK(BM_GamesListOpens)->Unit(benchmark::kMillisecond);

// Sorting the open list by each column in turn.
void BM_GamesListSortsByEveryColumn(benchmark::State& state) {
  pp::app::GamesList list;
  list.setGames(clockedGames(), dayFromCivil(2027, 3, 20));
  for (auto _ : state) {
    for (int c = 0; c < pp::app::kGamesColumns; ++c) list.sortBy(static_cast<pp::app::GamesColumn>(c));
    list.sortByUrgency();
    benchmark::DoNotOptimize(list.rows().data());
  }
  state.counters["sorts"] = benchmark::Counter(static_cast<double>(state.iterations()) * (pp::app::kGamesColumns + 1),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GamesListSortsByEveryColumn)->Unit(benchmark::kMillisecond);

// The command-line tool over the folder, with its index current and without one.
void kvzGames(benchmark::State& state, bool withIndex) {
  Folder& f = folder();
  if (withIndex) {
    GamesIndex idx;
    idx.games = clockedGames();
    saveGamesIndex(f.dir.root(), idx);
  }
  for (auto _ : state) {
    if (!withIndex) std::filesystem::remove(f.index());
    pp::test::ChildProcess p({KVZ_PATH, "games", f.dir.root()});
    p.closeInput();
    const std::string out = p.readAll().value_or("");
    if (p.wait() != 0 || std::count(out.begin(), out.end(), '\n') != kGames) state.SkipWithError("kvz games failed");
  }
}
void BM_KvzGamesWithTheIndex(benchmark::State& state) { kvzGames(state, true); }
void BM_KvzGamesFromTheFilesAlone(benchmark::State& state) { kvzGames(state, false); }
BENCHMARK(BM_KvzGamesWithTheIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvzGamesFromTheFilesAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
