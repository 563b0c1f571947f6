// Start-up to the first painted window, and one full repaint of the board.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <string>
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

// Process start to the first paint of the main window with fresh settings;
// the program ends itself right after that paint. platform: the variables
// that choose where the window goes.
void startToFirstPaint(benchmark::State& state, const std::vector<std::string>& platform) {
  const std::string dir = scratch();
  std::vector<std::string> env = {"PP_EXIT_AFTER_FIRST_PAINT=1", "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                                  "XDG_RUNTIME_DIR=" + dir, "PATH=/usr/bin:/bin"};
  env.insert(env.end(), platform.begin(), platform.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = PP_PARTIEPOST_EXE;
  char* argv[] = {exe.data(), nullptr};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start partiepost");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("partiepost failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// Offscreen: the program's own start-up, without any window system.
void BM_StartToFirstPaint(benchmark::State& state) { startToFirstPaint(state, {"QT_QPA_PLATFORM=offscreen"}); }
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
  startToFirstPaint(state, {"QT_QPA_PLATFORM=xcb", where});
}
BENCHMARK(BM_StartToFirstPaintOnDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
