// Mailing a move and a 1 MiB attachment to the test Postfix, beside curl's
// SMTP upload of the same message to the same server, in the clear and over
// STARTTLS (the listener that requires it, with the test CA). Needs the servers of
// scripts/mailservers (source their env.sh first); the mails go to erin,
// whose mailbox is emptied at the end.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/WSocket.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/poll_loop.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pp::net::TCustomSmtpClient;
using pp::net::TSmtpCli;
using pp::net::TSmtpRequest;
using pp::net::testsupport::MailEnv;

constexpr const char* kUser = "erin";

struct Payload {
  std::string attachment;  // the file the client attaches
  std::string message;     // the same mail as a whole, for curl
};

std::filesystem::path workDir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "smtp-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  const auto p = workDir() / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string gameFile() {
  std::string g = "[Spieler]\r\nIch\r\nDu\r\n";
  const char* moves[] = {"B E2 - E4", "B E7 - E5", "S G1 - F3", "S B8 - C6", "L F1 - B5", "B A7 - A6"};
  for (int i = 0; i < 40; ++i) g += std::string(moves[i % 6]) + "\r\n";
  g += "[Zeit]\r\n00:03:12\r\n00:02:58\r\n";
  return g;
}

std::string bigFile() {
  std::string b(1 << 20, '\0');
  std::uint32_t x = 12345;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return b;
}

// The message as the client composes it, for curl to upload unchanged.
std::string composed(const std::string& from, const std::string& to, const std::string& name,
                     const std::string& bytes) {
  const std::string b = pp::net::SmtpMultipartBoundary(std::time(nullptr));
  std::string m;
  auto line = [&m](const std::string& l) { m += l + "\r\n"; };
  line("From: " + from);
  line("To: " + to);
  line("Subject: KALVORINS-EMAIL-SCHACH: B E2 - E4");
  line("Sender: " + from);
  line("Mime-Version: 1.0");
  line("Content-Type: multipart/mixed;");
  line("\tboundary=\"" + b + "\"");
  line("Date: " + pp::net::SmtpDateText(std::time(nullptr)));
  line("");
  line("This is a multipart MIME message.");
  line("");
  line("--" + b);
  line("Content-Type: text/plain; charset=\"iso-8859-1\"");
  line("Content-Transfer-Encoding: 7bit");
  line("");
  line("Dein Zug.");
  line("");
  line("--" + b);
  line("Content-Type: application/octet-stream;");
  line("\tname=\"" + name + "\"");
  line("Content-Transfer-Encoding: base64");
  line("Content-Disposition: attachment;");
  line("\tfilename=\"" + name + "\"");
  line("");
  for (const auto& l : pp::net::base64Lines(bytes)) line(l);
  line("");
  line("--" + b + "--");
  return m;
}

struct Files {
  std::string attachmentPath;
  std::string messagePath;
  std::size_t messageSize;
};

const Files& files(bool big) {
  static std::map<bool, Files> cache;
  auto it = cache.find(big);
  if (it != cache.end()) return it->second;
  const auto& env = MailEnv::get();
  const std::string name = big ? "big.bin" : env.user(kUser).address + ".kvz";
  const std::string bytes = big ? bigFile() : gameFile();
  Files f;
  f.attachmentPath = writeFile(name, bytes);
  const std::string msg = composed(env.user("alice").address, env.user(kUser).address, name, bytes);
  f.messagePath = writeFile(std::string(big ? "big" : "game") + ".eml", msg);
  f.messageSize = msg.size();
  return cache.emplace(big, f).first->second;
}

bool serversThere(benchmark::State& state) {
  const auto& env = MailEnv::get();
  if (!env.available()) {
    state.SkipWithError(("test mail servers not started; missing " + env.missing()).c_str());
    return false;
  }
  if (state.range(1) != 0 && !env.tlsAvailable()) {
    state.SkipWithError("the test mail servers have no TLS listeners");
    return false;
  }
  return true;
}

// The port of the plain or the STARTTLS listener.
std::string portFor(benchmark::State& state) {
  const auto& env = MailEnv::get();
  return std::to_string(state.range(1) != 0 ? env.tls().smtpStarttlsPort : env.smtpPort());
}

void BM_SmtpCli(benchmark::State& state) {
  if (!serversThere(state)) return;
  const bool big = state.range(0) != 0;
  const auto& env = MailEnv::get();
  const Files& f = files(big);
  pp::PollLoop loop;
  for (auto _ : state) {
    TSmtpCli cli(loop);
    cli.Host = env.smtpHost();
    cli.Port = portFor(state);
    if (state.range(1) != 0) {
      cli.Security = pp::net::MailSecurity::StartTls;
      cli.TlsOptions.caFile = env.tls().caFile;
    }
    cli.SignOn = "bench.chess.test";
    cli.FromName = env.user("alice").address;
    cli.HdrFrom = cli.FromName;
    cli.HdrTo = env.user(kUser).address;
    cli.HdrSubject = "KALVORINS-EMAIL-SCHACH: B E2 - E4";
    cli.RcptName = {env.user(kUser).address};
    cli.SetEmailFiles({f.attachmentPath});
    cli.OnGetData = [](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
      if (n == 1)
        line = "Dein Zug.";
      else
        more = false;
    };
    bool finished = false;
    std::uint16_t mailError = 0xFFFF;
    cli.OnRequestDone = [&](TCustomSmtpClient& c, TSmtpRequest rq, std::uint16_t e) {
      if (rq == TSmtpRequest::smtpOpen) c.Mail();
      if (rq == TSmtpRequest::smtpMail) {
        mailError = e;
        c.Quit();
      }
      if (rq == TSmtpRequest::smtpQuit) finished = true;
    };
    cli.Open();
    loop.runUntil([&] { return finished && cli.Socket().State() == pp::net::wsClosed; }, 60s);
    if (!finished || mailError != 0) {
      state.SkipWithError(("mail not sent: " + cli.ErrorMessage()).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.messageSize));
}

void BM_Curl(benchmark::State& state) {
  if (!serversThere(state)) return;
  const bool big = state.range(0) != 0;
  const auto& env = MailEnv::get();
  const Files& f = files(big);
  const std::string url = "smtp://" + env.smtpHost() + ":" + portFor(state);
  const std::string from = env.user("alice").address;
  const std::string rcpt = env.user(kUser).address;
  std::vector<std::string> args = {"curl", "-s", "-S", url, "--mail-from", from, "--mail-rcpt", rcpt, "-T",
                                   f.messagePath};
  if (state.range(1) != 0) {
    args.insert(args.end(), {"--ssl-reqd", "--cacert", env.tls().caFile});
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("curl could not be started");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.messageSize));
}

// Client and curl side by side for each size, in the clear and over STARTTLS.
void Small(benchmark::internal::Benchmark* b) {
  b->ArgNames({"MiB", "starttls"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}
void Big(benchmark::internal::Benchmark* b) {
  b->ArgNames({"MiB", "starttls"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
}
BENCHMARK(BM_SmtpCli)->Args({0, 0})->Apply(Small);
BENCHMARK(BM_Curl)->Args({0, 0})->Apply(Small);
BENCHMARK(BM_SmtpCli)->Args({0, 1})->Apply(Small);
BENCHMARK(BM_Curl)->Args({0, 1})->Apply(Small);
BENCHMARK(BM_SmtpCli)->Args({1, 0})->Apply(Big);
BENCHMARK(BM_Curl)->Args({1, 0})->Apply(Big);
BENCHMARK(BM_SmtpCli)->Args({1, 1})->Apply(Big);
BENCHMARK(BM_Curl)->Args({1, 1})->Apply(Big);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto& env = MailEnv::get();
  // The mailbox is ours for the run: tests in other processes wait.
  std::unique_ptr<pp::net::testsupport::MailboxLock> lock;
  if (env.available()) lock = std::make_unique<pp::net::testsupport::MailboxLock>(env, kUser);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (env.available()) {
    try {
      pp::net::testsupport::emptyMailbox(env, kUser);
    } catch (const std::exception&) {
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(workDir(), ec);
  return 0;
}
