// From "Senden" in player A's send window to the move on player B's board,
// through the local Postfix and Dovecot of scripts/mailservers, with B's
// receipt started as soon as A's window has closed. Both players are the
// headless main window in this one process, on one loop.
//
// Two clocks: with the loop's real clock the receipt walks its steps on its
// one-second timer, which is most of the time; on the test clock the next
// step runs as soon as the last one is done, which leaves the program's own
// work and the servers. The "cpu_ms" counter is this process's CPU time per
// iteration: the program's own share.
//
// A second benchmark takes the time from Postfix's acceptance of the move,
// IMAP's push against POP3's minute (below).
//
//   source build-mail/env.sh && build/app/bench/send_receive_bench

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pp/app/schach_form.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/poll_loop.h"

namespace {

namespace fs = std::filesystem;
using pp::net::testsupport::MailEnv;
using Steady = std::chrono::steady_clock;

constexpr const char* kSender = "carol";
constexpr const char* kReceiver = "dave";

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

fs::path workDir() { return fs::temp_directory_path() / ("pp-send-receive-bench-" + std::to_string(::getpid())); }

struct Player {
  Player(pp::PollLoop& loop, const std::string& conf, const pp::net::testsupport::MailUser& me,
         const pp::net::testsupport::MailUser& other, const MailEnv& env, bool imap)
      : form(loop, dialogs, conf + "/settings.conf") {
    pp::IniFile send(conf + "/partiepost.ini");
    send.writeString("Data", "HostName", env.smtpHost());
    send.writeString("Data", "Port", std::to_string(env.smtpPort()));
    send.save();
    pp::IniFile receive(conf + "/MAILRCV.INI");
    receive.writeString("Data", "Host", env.smtpHost());
    receive.writeString("Data", "Port", std::to_string(imap ? env.imapPort() : env.pop3Port()));
    receive.writeString("Data", "UserName", me.name);
    receive.writeString("Data", "Password", me.password);
    if (imap) receive.writeString("Data", "Protocol", "IMAP");
    receive.save();
    form.sendIniPath = conf + "/partiepost.ini";
    form.FormCreate();
    form.FormShow({});
    form.EmailMeineEdit.text = me.address;
    form.EmailGegnerEdit().text = other.address;
  }
  pp::HeadlessDialogs dialogs;
  pp::app::TSchach_Form form;
};

void BM_SendToBoard(benchmark::State& state) {
  const bool testClock = state.range(0) != 0;
  const MailEnv& env = MailEnv::get();
  if (!env.available()) {
    state.SkipWithError("no test mail servers: source build-mail/env.sh");
    return;
  }
  pp::net::testsupport::emptyMailbox(env, kReceiver);
  const fs::path dir = workDir() / (testClock ? "test" : "real");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::current_path(dir);
  pp::ManualClock clock;
  std::unique_ptr<pp::PollLoop> loopOwner =
      testClock ? std::make_unique<pp::PollLoop>(clock) : std::make_unique<pp::PollLoop>();
  pp::PollLoop& loop = *loopOwner;
  Player a(loop, (dir / "a").string(), env.user(kSender), env.user(kReceiver), env, false);
  Player b(loop, (dir / "b").string(), env.user(kReceiver), env.user(kSender), env, false);

  Steady::time_point start;
  double cpuStart = 0;
  bool sent = false;
  a.form.showSendWindow = [&](pp::mailplay::TSmtpTestForm& w) {
    start = Steady::now();
    cpuStart = cpuSeconds();
    w.SendenClick();
    loop.runUntil([&] { return !w.Visible || w.Senden.enabled; }, std::chrono::seconds(20));
    sent = w.sendState() == pp::mailplay::SendState::Sent;
    if (w.Visible) w.BitBtn1Click();
  };
  double cpuTotal = 0;
  int receipts = 0;
  for (auto _ : state) {
    a.form.game().Button2Click();
    a.form.game().clickSquare({5, 2});
    a.form.game().clickSquare({5, 4});
    a.form.BitBtn2Click();
    if (!sent) {
      state.SkipWithError("the send failed");
      break;
    }
    // B's receipt at once, again when the mail had not arrived yet.
    const auto deadline = Steady::now() + std::chrono::seconds(60);
    bool arrived = false;
    while (!arrived && Steady::now() < deadline) {
      if (!b.form.receiptRunning()) {
        b.form.BitBtn1Click();
        ++receipts;
      }
      while (b.form.receiptRunning() && Steady::now() < deadline) {
        const auto* w = b.form.receiptWindow();
        if (testClock && w && w->StepReady)
          loop.advance(pp::Millis(1000));
        else
          loop.runOnce(pp::Millis(testClock ? 1 : 20));
      }
      arrived = b.form.lastReceipt().delivered;
    }
    const auto end = Steady::now();
    cpuTotal += cpuSeconds() - cpuStart;
    if (!arrived || b.form.state().ListBox1.items.empty() || b.form.state().ListBox1.items[0] != "B E2 - E4") {
      state.SkipWithError("the move did not arrive on B's board");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuTotal * 1000, benchmark::Counter::kAvgIterations);
  state.counters["receipts"] = benchmark::Counter(receipts, benchmark::Counter::kAvgIterations);
  fs::current_path(fs::temp_directory_path());
}

BENCHMARK(BM_SendToBoard)->ArgName("test_clock")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SendToBoard)->ArgName("test_clock")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// From the moment Postfix accepts A's move to the move on B's board, with
// B's automatic receipt on: over IMAP, where B's push idles on the inbox,
// and over POP3, where B polls once a minute; on the real clock. B starts
// afresh for each move (a new board, no journal), so every move is new to
// it. median_ms and max_ms are over the iterations (50 over IMAP, three over
// POP3, each up to a minute).
void BM_AcceptedToBoard(benchmark::State& state) {
  const bool imap = state.range(0) != 0;
  const MailEnv& env = MailEnv::get();
  if (!env.available() || (imap && !env.imapAvailable())) {
    state.SkipWithError("no test mail servers: source build-mail/env.sh");
    return;
  }
  pp::net::testsupport::emptyMailbox(env, kReceiver);
  pp::net::testsupport::doveadm(env, {"mailbox", "delete", "-u", kReceiver, "-r", "-s", "Schach"}, true);
  const fs::path dir = workDir() / (imap ? "imap" : "pop3");
  fs::create_directories(dir / "a");
  pp::PollLoop loop;
  Player a(loop, (dir / "a").string(), env.user(kSender), env.user(kReceiver), env, false);

  Steady::time_point accepted;
  bool sent = false;
  a.form.showSendWindow = [&](pp::mailplay::TSmtpTestForm& w) {
    w.SendenClick();
    loop.runUntil([&] { return w.sendState() == pp::mailplay::SendState::Sent || !w.Visible || w.Senden.enabled; },
                  std::chrono::seconds(20));
    accepted = Steady::now();
    sent = w.sendState() == pp::mailplay::SendState::Sent;
    loop.runUntil([&] { return !w.Visible || w.Senden.enabled; }, std::chrono::seconds(20));
    if (w.Visible) w.BitBtn1Click();
  };
  std::vector<double> ms;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // B afresh, its automatic receipt on and (over IMAP) idling.
    const fs::path bdir = dir / ("b" + std::to_string(round++));
    fs::create_directories(bdir);
    fs::current_path(bdir);
    auto b = std::make_unique<Player>(loop, bdir.string(), env.user(kReceiver), env.user(kSender), env, imap);
    b->form.SpeedButton6Click();
    const auto ready = Steady::now() + std::chrono::seconds(20);
    if (imap) {
      while (!(b->form.push() && b->form.push()->idling()) && Steady::now() < ready) loop.runOnce(pp::Millis(5));
      if (!b->form.push() || !b->form.push()->idling()) {
        state.SkipWithError("B's push does not idle");
        break;
      }
    } else {
      // The first poll runs after a second; the move is sent at a moment of
      // the minute to the next one, a different one each time.
      int polls = 0;
      b->form.onReceiptDone = [&](const pp::mailplay::ReceiptResult&) { ++polls; };
      while (polls == 0 && Steady::now() < ready) loop.runOnce(pp::Millis(5));
      const auto phase = Steady::now() + std::chrono::milliseconds((round * 23000) % 60000);
      while (Steady::now() < phase) loop.runOnce(pp::Millis(5));
    }
    fs::current_path(dir / "a");
    a.form.game().Button2Click();
    a.form.game().clickSquare({5, 2});
    a.form.game().clickSquare({5, 4});
    state.ResumeTiming();
    a.form.BitBtn2Click();
    if (!sent) {
      state.SkipWithError("the send failed");
      break;
    }
    fs::current_path(bdir);
    const auto deadline = Steady::now() + std::chrono::seconds(90);
    auto onBoard = [&] { return !b->form.state().ListBox1.items.empty(); };
    while (!onBoard() && Steady::now() < deadline) loop.runOnce(pp::Millis(1));
    const auto end = Steady::now();
    if (!onBoard() || b->form.state().ListBox1.items[0] != "B E2 - E4") {
      state.SkipWithError("the move did not arrive on B's board");
      break;
    }
    const double secs = std::chrono::duration<double>(end - accepted).count();
    state.SetIterationTime(secs);
    ms.push_back(secs * 1000);
    b->form.SpeedButton5Click();
    b.reset();
    loop.runUntil([] { return false; }, pp::Millis(5));
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
  }
  fs::current_path(fs::temp_directory_path());
}

BENCHMARK(BM_AcceptedToBoard)->ArgName("imap")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AcceptedToBoard)->ArgName("imap")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto& env = MailEnv::get();
  // The two mailboxes are ours for the run: tests in other processes wait.
  std::unique_ptr<pp::net::testsupport::MailboxLock> lockA, lockB;
  if (env.available()) {
    lockA = std::make_unique<pp::net::testsupport::MailboxLock>(env, kSender);
    lockB = std::make_unique<pp::net::testsupport::MailboxLock>(env, kReceiver);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(workDir(), ec);
  return 0;
}
