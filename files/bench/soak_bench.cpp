// Soak: two headless players and a spectator play many games over one
// shared file each, on one loop with a test clock, with random moves,
// random promotion pieces and random take-backs by either player. After
// every step all three boards must agree; at the end every game file is
// loaded afresh and must give the position the players saw. Reports the
// time and every loss as counters ("disagreements", "files_lost").
//
//   files_soak_bench [--benchmark_filter=...]   (1000 games by default)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pp/game/fen.h"
#include "pp/files/game_files.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "game_going_moves.h"

namespace {

using pp::files::test::mix;
using pp::files::test::pickMove;

struct Window : pp::files::HeadlessGame {
  explicit Window(pp::EventLoop& loop) : HeadlessGame(loop) {}
  const pp::game::GameState& state() const { return game.state(); }
  std::size_t plies() const { return state().ListBox1.items.size() + state().ListBox2.items.size(); }
  // What a player sees of the game: both lists and the position.
  std::string seen() const {
    std::string out;
    for (const auto& m : state().ListBox1.items) out += m + "|";
    out += "/";
    for (const auto& m : state().ListBox2.items) out += m + "|";
    return out + " " + pp::game::positionFen(state());
  }
};

struct Game {
  std::string file, seen;
};

struct Totals {
  std::size_t games = 0, moves = 0, takeBacks = 0, promotions = 0, disagreements = 0, filesLost = 0;
};

std::uint64_t next(std::uint64_t& r) { return r = pp::files::test::mix(r); }

Totals soak(int games, const std::string& dir, std::uint64_t seed) {
  pp::ManualClock clock;
  pp::PollLoop loop(clock);
  Window white(loop), black(loop), watch(loop);
  Window* all[] = {&white, &black, &watch};
  Totals t;
  std::vector<Game> played;
  std::uint64_t r = seed;
  for (int g = 0; g < games; ++g) {
    char name[32];
    std::snprintf(name, sizeof name, "/spiel-%04d.kvz", g);
    const std::string file = dir + name;
    for (Window* w : all) {
      w->game.Button2Click();
      w->files.SaveName = file;
      w->game.CheckBox2.setChecked(false);
      w->game.CheckBox2.setChecked(true);  // watches this game's file
    }
    const int steps = 10 + int(next(r) % 110);
    for (int step = 0; step < steps; ++step) {
      Window& mover = white.state().WeissAmZug ? white : black;
      if (white.plies() > 0 && next(r) % 8 == 0) {
        Window& undoer = next(r) % 2 ? white : black;
        undoer.files.Button7Click();
        ++t.takeBacks;
      } else {
        const auto pick = pickMove(mover.state(), next(r));
        if (!pick) break;
        mover.game.clickSquare(pick->from);
        mover.game.clickSquare(pick->to);
        if (mover.game.Timer1.enabled()) {
          for (int k = int(next(r) % 4); k > 0; --k) mover.game.Timer1Timer();
          mover.game.Button3Click();
          ++t.promotions;
        }
        ++t.moves;
      }
      loop.advance(pp::Millis(100));  // every program polls the file
      if (black.seen() != white.seen() || watch.seen() != white.seen()) ++t.disagreements;
    }
    played.push_back({file, white.seen()});
    ++t.games;
  }
  // Every file, loaded afresh, gives what the players saw.
  for (const Game& g : played) {
    Window fresh(loop);
    fresh.files.LoadName = g.file;
    fresh.files.autoload();
    if (fresh.seen() != g.seen || !fresh.files.refusedLines().empty()) ++t.filesLost;
  }
  return t;
}

void BM_SoakThreeProgramsOneSharedFile(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("files_soak." + std::to_string(::getpid()));
  Totals t;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    t = soak(int(state.range(0)), dir.string(), 2026);
  }
  std::filesystem::remove_all(dir);
  state.counters["games"] = double(t.games);
  state.counters["moves"] = double(t.moves);
  state.counters["take_backs"] = double(t.takeBacks);
  state.counters["promotions"] = double(t.promotions);
  state.counters["disagreements"] = double(t.disagreements);
  state.counters["files_lost"] = double(t.filesLost);
  if (t.disagreements || t.filesLost) state.SkipWithError("a game was lost or the boards disagreed");
}
BENCHMARK(BM_SoakThreeProgramsOneSharedFile)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
