// Speed of the game file: loading a long game, taking a move back in it, and
// what the shared-file poll costs while nothing changes.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "pp/files/clocks.h"
#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/game/rules.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "game_going_moves.h"

namespace {

using Window = pp::files::HeadlessGame;

std::string folder() {
  static const std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("files_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

// A file of a 300-half-move game played by choosing among the accepted moves
// (moves that end the game are avoided).
const std::string& longGameFile() {
  static const std::string path = [] {
    pp::PollLoop loop;
    Window w(loop);
    auto& s = w.game.state();
    for (std::uint64_t n = 0; s.ListBox1.items.size() + s.ListBox2.items.size() < 300; ++n) {
      const auto pick = pp::files::test::pickMove(s, n);
      if (!pick) break;
      w.game.clickSquare(pick->from);
      w.game.clickSquare(pick->to);
      if (w.game.Timer1.enabled()) w.game.Button3Click();
    }
    const std::string p = folder() + "/lang.kvz";
    pp::writeFileAtomic(p, w.files.fileBytes());
    return p;
  }();
  return path;
}

void BM_Load300HalfMoves(benchmark::State& state) {
  pp::PollLoop loop;
  Window w(loop);
  w.files.LoadName = longGameFile();
  for (auto _ : state) {
    w.files.autoload();
    benchmark::DoNotOptimize(w.game.state().ListBox1.items.size());
  }
  state.counters["half_moves"] = double(w.game.state().ListBox1.items.size() + w.game.state().ListBox2.items.size());
}
BENCHMARK(BM_Load300HalfMoves)->Unit(benchmark::kMillisecond);

void BM_TakeBackIn300HalfMoves(benchmark::State& state) {
  pp::PollLoop loop;
  Window w(loop);
  const std::string copy = folder() + "/zurueck.kvz";
  for (auto _ : state) {
    state.PauseTiming();
    w.files.LoadName = longGameFile();
    w.files.autoload();
    w.files.SaveName = copy;
    state.ResumeTiming();
    w.files.Button7Click();
  }
}
BENCHMARK(BM_TakeBackIn300HalfMoves)->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One poll of an unchanged file; "core_pct_at_10ms" is its CPU time as a
// share of one core when it runs every 10 ms.
void BM_PollUnchangedFile(benchmark::State& state) {
  pp::PollLoop loop;
  Window w(loop);
  w.files.LoadName = longGameFile();
  w.files.autoload();
  w.files.SaveName = longGameFile();
  w.game.CheckBox2.setChecked(true);
  const double cpu0 = processCpuSeconds();
  for (auto _ : state) w.files.Timer3Timer();
  const double perPoll = (processCpuSeconds() - cpu0) / double(state.iterations());
  state.counters["core_pct_at_10ms"] = perPoll / 0.010 * 100;
}
BENCHMARK(BM_PollUnchangedFile);

// The whole program idling with "Save/Load" ticked: the real loop, the
// 10 ms poll and the clock for one second; reports the CPU share of a core.
void BM_IdleLoopPolling10ms(benchmark::State& state) {
  pp::PollLoop loop;
  Window w(loop);
  pp::files::Clocks clocks(w.game, w.dialogs);
  w.files.LoadName = longGameFile();
  w.files.autoload();
  w.files.SaveName = longGameFile();
  w.game.CheckBox2.setChecked(true);
  w.files.Timer3.setInterval(10);
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = processCpuSeconds();
    const auto end = loop.now() + pp::Millis(1000);
    while (loop.now() < end) loop.runOnce(end - loop.now());
    cpu += processCpuSeconds() - cpu0;
  }
  state.counters["core_pct"] = cpu / double(state.iterations()) * 100;
}
BENCHMARK(BM_IdleLoopPolling10ms)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
  return 0;
}
