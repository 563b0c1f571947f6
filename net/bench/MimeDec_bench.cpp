// Decoding a 20 MiB mail with one base64 attachment: our decoder against
// Python's email package parsing the same file and decoding the attachment.
// Both read the file from disk each time. The Python figure is measured by
// Python itself (interpreter start excluded) and reported as manual time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "pp/net/MimeDec.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMailBytes = 20u << 20;

fs::path g_dir;
fs::path g_mail;
std::size_t g_attachment = 0;
double g_oursSeconds = 0, g_pythonSeconds = 0;

// The shape of a move mail, with a large attachment, 60 characters a line.
void writeMail() {
  char tmpl[] = "/tmp/mime_bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  g_dir = tmpl;
  g_mail = g_dir / "big.eml";
  std::ofstream f(g_mail, std::ios::binary);
  f << "From: alice@chess.test\r\nTo: bob@chess.test\r\nSubject: KALVORINS-EMAIL-SCHACH: big\r\n"
       "Mime-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"= Multipart Boundary 1208262051\"\r\n"
       "\r\nThis is a multipart MIME message.\r\n\r\n--= Multipart Boundary 1208262051\r\n"
       "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHallo\r\n\r\n"
       "--= Multipart Boundary 1208262051\r\nContent-Type: application/octet-stream;\r\n\tname=\"big.bin\"\r\n"
       "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"big.bin\"\r\n\r\n";
  static constexpr char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(1);
  g_attachment = kMailBytes / 62 * 45;
  std::string line;
  for (std::size_t done = 0; done < g_attachment; done += 45) {
    line.clear();
    for (int g = 0; g < 15; ++g) {
      const unsigned v = rng() & 0xFFFFFF;
      line += kAlpha[v >> 18];
      line += kAlpha[(v >> 12) & 63];
      line += kAlpha[(v >> 6) & 63];
      line += kAlpha[v & 63];
    }
    f << line << "\r\n";
  }
  f << "\r\n--= Multipart Boundary 1208262051--\r\n";
}

void BM_MimeDecode(benchmark::State& state) {
  pp::net::TMimeDecode d;
  std::size_t bytes = 0;
  d.OnPartLine = [&](pp::net::TMimeDecode& m, const char*, std::size_t n) {
    if (!m.PartAttachmentName().empty()) bytes += n;
  };
  double best = 1e30;
  for (auto _ : state) {
    bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    d.DecodeFile(g_mail.string());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (bytes != g_attachment) state.SkipWithError("attachment size differs");
  }
  g_oursSeconds = best;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(g_mail)));
}
BENCHMARK(BM_MimeDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PythonEmail(benchmark::State& state) {
  const std::string script =
      "import email,sys,time\n"
      "t=time.perf_counter()\n"
      "with open(sys.argv[1],'rb') as f: m=email.message_from_binary_file(f)\n"
      "n=sum(len(p.get_payload(decode=True)) for p in m.walk() if p.get_filename())\n"
      "print(time.perf_counter()-t, n)\n";
  const fs::path py = g_dir / "parse.py";
  std::ofstream(py) << script;
  const std::string cmd = std::string(PP_PYTHON3) + " " + py.string() + " " + g_mail.string();
  double best = 1e30;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    double secs = 0;
    unsigned long long n = 0;
    const bool ok = p != nullptr && std::fscanf(p, "%lf %llu", &secs, &n) == 2;
    if (p != nullptr) pclose(p);
    if (!ok || n != g_attachment) {
      state.SkipWithError("python run failed");
      break;
    }
    state.SetIterationTime(secs);
    best = std::min(best, secs);
  }
  g_pythonSeconds = best;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(g_mail)));
}
BENCHMARK(BM_PythonEmail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  writeMail();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double mib = static_cast<double>(fs::file_size(g_mail)) / (1 << 20);
  if (g_oursSeconds > 0 && g_pythonSeconds > 0) {
    std::printf("\n%.1f MiB mail, one base64 attachment of %zu bytes (best run each)\n", mib, g_attachment);
    std::printf("  TMimeDecode          %8.1f ms  %7.1f MiB/s\n", g_oursSeconds * 1e3, mib / g_oursSeconds);
    std::printf("  Python email package %8.1f ms  %7.1f MiB/s\n", g_pythonSeconds * 1e3, mib / g_pythonSeconds);
    std::printf("  speed-up             %8.1f x\n", g_pythonSeconds / g_oursSeconds);
  }
  fs::remove_all(g_dir);
  return 0;
}
