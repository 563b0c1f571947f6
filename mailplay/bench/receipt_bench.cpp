// One receipt against a server that takes 20 ms for every reply and keeps
// 3,000 mails beside the move: the move must arrive within the receipt's
// minute. Arg 0: the move came after the kept mails (newest first finds
// it). Arg 1: the move is the oldest, and the kept mails are known from the
// journal of earlier receipts (passed by without a request). Reports the
// receipt's wall time and the requests it spent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "pp/mailplay/receipt_journal.h"
#include "pp/mailplay/receive_window.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"

namespace {

using namespace pp;
using namespace pp::mailplay;
using namespace std::chrono_literals;
using net::testsupport::ScriptedPeer;

constexpr int kKept = 3000;
constexpr auto kReply = 20ms;

void BM_MoveBehindKeptMails(benchmark::State& state) {
  const bool moveIsOldest = state.range(0) == 1;
  const int moveNum = moveIsOldest ? 1 : kKept + 1;
  const std::string mail = testmails::compose({});
  const std::string header = mail.substr(0, mail.find("\r\n\r\n") + 4);
  std::string uidl = "+OK\r\n", list = "+OK\r\n";
  for (int i = 1; i <= kKept + 1; ++i) {
    uidl += std::to_string(i) + " id" + std::to_string(i) + "\r\n";
    list += std::to_string(i) + " " + std::to_string(i == moveNum ? mail.size() : 900) + "\r\n";
  }
  uidl += ".\r\n";
  list += ".\r\n";
  const std::string move = std::to_string(moveNum);
  for (auto _ : state) {
    state.PauseTiming();
    pp::test::TempDir root("receipt-bench");
    pp::test::WorkingDir cwd(root.root());
    ScriptedPeer peer(30s);
    auto reply = [&](const std::string& expect, const std::string& bytes) -> ScriptedPeer& {
      return peer.expectLine(expect).pause(kReply).send(bytes);
    };
    peer.pause(kReply).send("+OK ready\r\n");
    reply("USER u", "+OK\r\n");
    reply("PASS p", "+OK\r\n");
    reply("STAT", "+OK " + std::to_string(kKept + 1) + " 2700000\r\n");
    reply("UIDL", uidl);
    reply("LIST", list);
    reply("TOP " + move + " 0", "+OK\r\n" + header + ".\r\n");
    reply("RETR " + move, "+OK\r\n" + mail + ".\r\n");
    reply("DELE " + move, "+OK\r\n");
    reply("QUIT", "+OK\r\n").close();
    peer.start();
    if (!testmails::writeReceiveSettings(root.path(kReceiveIniName), "127.0.0.1", std::to_string(peer.port()), "u",
                                         "p")) {
      state.SkipWithError("settings not written");
      return;
    }
    if (moveIsOldest) {
      ReceiptJournal known(root.path(kReceiptJournalName));
      for (int i = 1; i <= kKept + 1; ++i)
        if (i != moveNum) known.add({JournalVerdict::Skipped, "id" + std::to_string(i), {}, {}, {}});
      if (!known.save()) {
        state.SkipWithError("journal not written");
        return;
      }
    }
    PollLoop loop;
    HeadlessDialogs dialogs;
    TPOP3ExcercizerForm form(loop, dialogs, root.path(kReceiveIniName));
    int requests = 0;
    form.onLog = [&](const std::string& l) { requests += l.rfind("> ", 0) == 0; };
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    form.startReceipt({});
    loop.runUntil([&] { return !form.receiptRunning(); }, 120s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.PauseTiming();
    if (form.result().end != ReceiptResult::End::Delivered) state.SkipWithError("the move did not arrive");
    state.counters["receipt_s"] = seconds;
    state.counters["requests"] = requests;
    peer.waitDone(5s);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MoveBehindKeptMails)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
