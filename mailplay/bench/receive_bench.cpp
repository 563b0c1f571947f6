// What a receipt spends on one mail once it has the bytes: judging a header
// as TOP hands it out, and decoding a move mail into its game file, for a
// real-sized mail and one at the 1 MiB bound.
#include <benchmark/benchmark.h>

#include <string>

#include "pp/mailplay/receive_mail.h"
#include "receive_test_mails.h"

namespace {

using namespace pp::mailplay;

// A game of 80 moves, as a long game's attachment.
std::string longGame() {
  std::string g;
  for (int i = 0; i < 40; ++i) g += "S G1 - F3\r\nS G8 - F6\r\nS F3 - G1\r\nS F6 - G8\r\n";
  return g + "Zeit wei\xDF: 01:10:00\r\nZeit schwarz: 01:02:03\r\nInvers: NEIN\r\n";
}

std::string providerHeader() {
  // Several KB of Received, DKIM and ARC lines, as providers add them.
  std::string h;
  for (int i = 0; i < 40; ++i)
    h += "Received: from relay" + std::to_string(i) + ".example.net (relay.example.net [192.0.2.1])\r\n"
         "\tby mx.example.org with ESMTPS id abcdef" + std::to_string(i) + "\r\n";
  return h;
}

void BM_JudgeHeader(benchmark::State& state) {
  testmails::MoveMail m;
  m.extraHeader = providerHeader();
  const std::string mail = testmails::compose(m);
  for (auto _ : state) benchmark::DoNotOptimize(judgeHeader(parseHeader(mail)));
}
BENCHMARK(BM_JudgeHeader);

void BM_DecodeMoveMail(benchmark::State& state) {
  testmails::MoveMail m;
  m.extraHeader = providerHeader();
  m.attachments = {{"bob@chess.test.kvz", longGame()}};
  if (state.range(0) > 0) m.greeting = std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\r\n";
  const std::string mail = testmails::compose(m);
  for (auto _ : state) {
    DecodedMail d = decodeMail(mail);
    if (d.head.verdict != MailVerdict::Chess) state.SkipWithError("not a move mail");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mail.size()));
}
BENCHMARK(BM_DecodeMoveMail)->Arg(0)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
