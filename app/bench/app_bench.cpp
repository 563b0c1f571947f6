// Start-up to the first painted window against a one-label window, the
// idle program with its clock running, and one full repaint of the board.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board_widget.h"
#include "pp/app/schach_form.h"
#include "pp/platform/poll_loop.h"
#include "program.h"

extern char** environ;

namespace {

std::string scratch() {
  static std::string dir = [] {
    std::string t = "/tmp/app-bench-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    return t;
  }();
  return dir;
}

// A program started with fresh settings in the scratch folder. platform:
// the variables that choose where the window goes.
struct Child {
  pid_t pid = 0;
  std::chrono::steady_clock::time_point started;
};

std::vector<std::string> childEnvironment(const std::vector<std::string>& platform, bool exitAfterFirstPaint) {
  const std::string dir = scratch();
  std::vector<std::string> env = {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_RUNTIME_DIR=" + dir,
                                  "PATH=/usr/bin:/bin"};
  if (exitAfterFirstPaint) env.emplace_back("PP_EXIT_AFTER_FIRST_PAINT=1");
  env.insert(env.end(), platform.begin(), platform.end());
  return env;
}

bool spawnChild(const std::string& exe, const std::vector<std::string>& args, std::vector<std::string> env,
                Child& child) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  child.started = std::chrono::steady_clock::now();
  return posix_spawn(&child.pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
}

// Process start to the first paint: the program ends itself right after it.
// Seconds, or a negative number when the program failed.
double secondsToFirstPaint(const std::string& exe, const std::vector<std::string>& platform) {
  Child child;
  if (!spawnChild(exe, {}, childEnvironment(platform, true), child)) return -1;
  int status = 0;
  waitpid(child.pid, &status, 0);
  const auto ended = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(ended - child.started).count();
}

void startToFirstPaint(benchmark::State& state, const std::string& exe, const std::vector<std::string>& platform) {
  for (auto _ : state) {
    const double s = secondsToFirstPaint(exe, platform);
    if (s < 0) {
      state.SkipWithError(("cannot start " + exe).c_str());
      return;
    }
    state.SetIterationTime(s);
  }
}

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// Offscreen: the program's own start-up, without any window system.
void BM_StartToFirstPaint(benchmark::State& state) { startToFirstPaint(state, PP_PARTIEPOST_EXE, kOffscreen); }
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The yardstick: a Qt Widgets window with one label, the least any window
// of this toolkit costs on this machine.
void BM_OneLabelStartToFirstPaint(benchmark::State& state) {
  startToFirstPaint(state, PP_ONE_LABEL_EXE, kOffscreen);
}
BENCHMARK(BM_OneLabelStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The two in turns, so both see the same machine: the time is the
// program's, "ratio" its median over the yardstick's median.
void BM_StartToFirstPaintAgainstOneLabel(benchmark::State& state) {
  std::vector<double> program, yardstick;
  for (auto _ : state) {
    const double p = secondsToFirstPaint(PP_PARTIEPOST_EXE, kOffscreen);
    const double y = secondsToFirstPaint(PP_ONE_LABEL_EXE, kOffscreen);
    if (p < 0 || y < 0) {
      state.SkipWithError("cannot start the programs");
      return;
    }
    program.push_back(p);
    yardstick.push_back(y);
    state.SetIterationTime(p);
  }
  state.counters["program_ms"] = median(program) * 1e3;
  state.counters["one_label_ms"] = median(yardstick) * 1e3;
  state.counters["ratio"] = median(program) / median(yardstick);
}
BENCHMARK(BM_StartToFirstPaintAgainstOneLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// On the X display the benchmark was started on (Xvfb with a window manager,
// or a desktop): what a player waits for, the window manager's part in it.
void BM_StartToFirstPaintOnDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no DISPLAY to start the window on");
    return;
  }
  std::string where = "DISPLAY=";
  where.append(display);
  startToFirstPaint(state, PP_PARTIEPOST_EXE, {"QT_QPA_PLATFORM=xcb", where});
}
BENCHMARK(BM_StartToFirstPaintOnDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// CPU seconds (user and system, all threads) of the program run with `args`
// for `seconds` and then ended; negative when it could not be started or
// ended early.
double cpuSecondsOfRun(const std::vector<std::string>& args, double seconds) {
  Child child;
  if (!spawnChild(PP_PARTIEPOST_EXE, args, childEnvironment(kOffscreen, false), child)) return -1;
  std::this_thread::sleep_until(child.started + std::chrono::duration<double>(seconds));
  int status = 0;
  if (waitpid(child.pid, &status, WNOHANG) != 0) return -1;
  kill(child.pid, SIGTERM);
  rusage use{};
  if (wait4(child.pid, &status, 0, &use) != child.pid) return -1;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return sec(use.ru_utime) + sec(use.ru_stime);
}

// The running program while nobody touches it, a game loaded from the
// command line so its clock ticks: the share of one core it takes. A short
// run of the same start is taken off, so only the idle seconds count.
void BM_IdleWithClockRunning(benchmark::State& state) {
  const std::string game = scratch() + "/idle.kvz";
  if (FILE* f = std::fopen(game.c_str(), "wb")) {
    std::fputs("B E2 - E4\r\nB E7 - E5\r\nZeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n", f);
    std::fclose(f);
  }
  const double idle = static_cast<double>(state.range(0));
  constexpr double kSettle = 1.0;
  double share = 0;
  for (auto _ : state) {
    const double shortRun = cpuSecondsOfRun({game}, kSettle);
    const double longRun = cpuSecondsOfRun({game}, kSettle + idle);
    if (shortRun < 0 || longRun < 0) {
      state.SkipWithError("partiepost did not run");
      return;
    }
    share = std::max(0.0, longRun - shortRun) / idle;
    state.SetIterationTime(longRun - shortRun);
  }
  state.counters["core_percent"] = share * 100;
}
BENCHMARK(BM_IdleWithClockRunning)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The main window's model without a window, and a picture its board is
// painted into as the board widget paints it.
struct BoardPicture {
  BoardPicture(const std::string& settings, int side)
      : form(loop, dialogs, scratch() + "/" + settings), img(side, side, QImage::Format_ARGB32_Premultiplied) {}
  void paint(const pp::app::BoardMarks& marks = {}) {
    QPainter p(&img);
    pp::app::paintBoard(p, form.board(), form.state(), pics, marks);
    p.end();
    benchmark::DoNotOptimize(img.constBits());
  }

  pp::PollLoop loop;
  pp::HeadlessDialogs dialogs;
  pp::app::TSchach_Form form;
  pp::app::PiecePictures pics;
  QImage img;
};

// Squares, coordinates and all 32 pieces into an 800 x 800 picture.
void BM_BoardRepaint800(benchmark::State& state) {
  BoardPicture b("bench.conf", 800);
  b.form.board().setCoordinates(state.range(0) != 0);
  b.form.FormResize(800, 800);
  for (auto _ : state) b.paint();
}
BENCHMARK(BM_BoardRepaint800)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A repaint while the window is being resized: every frame a new size, so
// the twelve pieces are drawn from their shapes again each time.
void BM_BoardRepaintWhileResizing(benchmark::State& state) {
  BoardPicture b("resize.conf", 880);
  int side = 800;
  for (auto _ : state) {
    side = side == 800 ? 880 : 800;
    b.form.FormResize(side, side);
    b.paint(b.form.board().marks());
  }
}
BENCHMARK(BM_BoardRepaintWhileResizing)->Unit(benchmark::kMicrosecond);

// With a piece selected, the last move marked and the target dots on.
void BM_BoardRepaint800WithMarks(benchmark::State& state) {
  BoardPicture b("marks.conf", 800);
  b.form.FormResize(800, 800);
  b.form.game().clickSquare({5, 2});
  b.form.game().clickSquare({5, 4});
  b.form.game().clickSquare({4, 8});  // Black's queen, selected
  b.form.board().Zugziele1Click();
  for (auto _ : state) b.paint(b.form.board().marks());
}
BENCHMARK(BM_BoardRepaint800WithMarks)->Unit(benchmark::kMicrosecond);

// The same through the real widget: a synchronous repaint at 800 x 800.
void BM_BoardWidgetRepaint800(benchmark::State& state) {
  pp::HeadlessDialogs dialogs;
  pp::app::Program program(scratch() + "/widget.conf", &dialogs);
  program.start({});
  program.window.resize(800 + 280, 800);
  QApplication::processEvents();
  auto* board = program.window.boardWidget();
  if (board->size() != QSize(800, 800)) board->setFixedSize(800, 800);
  QApplication::processEvents();
  for (auto _ : state) board->repaint();
  state.counters["width"] = board->width();
  state.counters["height"] = board->height();
}
BENCHMARK(BM_BoardWidgetRepaint800)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + scratch() + "'").c_str());
  return 0;
}
