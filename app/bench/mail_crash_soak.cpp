// Crash soak of the game by mail: two headless programs (app_mail_player)
// play a scripted game through the real Postfix and Dovecot, and one of them
// is killed with SIGKILL at random moments, over and over, and started
// again with the same folders. At the end both game files must hold the
// scripted game, no move may be lost or played twice, and no mail may be
// left on the server.
//
//   mail_crash_soak --player PATH [--plies N] [--kills K] [--seed S] [--keep DIR]
//
// Needs the test mail servers (scripts/mailservers/start.sh, then source
// build-mail/env.sh). Prints the kills survived and the time taken; exit 0
// when everything held, 1 when something was lost, 2 when it could not run,
// 77 when the servers are not there and not required (PP_MAIL_REQUIRED).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pp/mailplay/fit.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/testing/child_process.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/result_file.h"
#include "pp/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pp::net::testsupport::MailEnv;

// 32 half-moves: castling on both sides, a knight's tour of the queen's side.
const char* const kScript =
    "E2E4 E7E5 G1F3 B8C6 F1B5 A7A6 B5A4 G8F6 E1G1 F8E7 F1E1 B7B5 A4B3 D7D6 C2C3 E8G8 "
    "H2H3 C6B8 D2D4 B8D7 B1D2 C8B7 B3C2 F8E8 D2F1 E7F8 F1G3 G7G6 A2A4 C7C5 D4D5 C5C4";

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t j = s.find(' ', i);
    const std::size_t e = j == std::string::npos ? s.size() : j;
    if (e > i) out.push_back(s.substr(i, e - i));
    i = e + 1;
  }
  return out;
}

// "E2E4" against a move line "B E2 - E4" or "K E1 - G1".
bool lineIs(const std::string& line, const std::string& move) {
  return line.size() >= 9 && line.substr(2, 2) == move.substr(0, 2) && line.substr(7, 2) == move.substr(2, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string playerPath, keep;
  int plies = 32, kills = 100;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--player") playerPath = v;
    else if (a == "--plies") plies = std::atoi(v.c_str());
    else if (a == "--kills") kills = std::atoi(v.c_str());
    else if (a == "--seed") seed = unsigned(std::strtoul(v.c_str(), nullptr, 10));
    else if (a == "--keep") keep = v;
    else {
      std::cerr << "mail_crash_soak: unknown option " << a << "\n";
      return 2;
    }
  }
  const std::vector<std::string> script = words(kScript);
  plies = std::clamp(plies, 1, int(script.size()));
  const MailEnv& env = MailEnv::get();
  if (playerPath.empty()) {
    std::cerr << "mail_crash_soak: needs --player\n";
    return 2;
  }
  if (!env.available()) {
    std::cerr << "mail_crash_soak: no test mail servers (" << env.missing() << ")\n";
    return env.required() ? 2 : 77;
  }
  const auto& a = env.user("carol");  // White
  const auto& b = env.user("dave");   // Black
  pp::net::testsupport::MailboxLock lockA(env, a.name), lockB(env, b.name);
  pp::net::testsupport::emptyMailbox(env, a.name);
  pp::net::testsupport::emptyMailbox(env, b.name);
  pp::test::TempDir dir("mailsoak");
  for (const char* d : {"a", "b", "confA", "confB"}) fs::create_directories(dir.path(d));
  std::string played;
  for (int i = 0; i < plies; ++i) played += (i ? " " : "") + script[std::size_t(i)];

  auto args = [&](bool white, bool cleanup) {
    const auto& me = white ? a : b;
    const auto& other = white ? b : a;
    std::vector<std::string> v = {playerPath, "--role", white ? "white" : "black", "--dir",
                                  dir.path(white ? "a" : "b"), "--config", dir.path(white ? "confA" : "confB"),
                                  "--host", env.smtpHost(), "--smtp-port", std::to_string(env.smtpPort()),
                                  "--pop3-port", std::to_string(env.pop3Port()), "--user", me.name, "--password",
                                  me.password, "--me", me.address, "--name", white ? "Carol" : "Dave", "--opponent",
                                  other.address, "--opponent-name", white ? "Dave" : "Carol", "--script", played,
                                  "--timeout", "60000", "--out", dir.path(white ? "white.txt" : "black.txt")};
    if (cleanup) v.push_back("--cleanup");
    return v;
  };
  auto start = [&](bool white, bool cleanup = false) {
    return std::make_unique<pp::test::ChildProcess>(args(white, cleanup),
                                                    dir.path(white ? "white.log" : "black.log"));
  };

  std::mt19937 rng(seed);
  std::cout << "seed " << seed << ", " << plies << " half-moves, " << kills << " kills\n" << std::flush;
  const auto began = Clock::now();
  std::unique_ptr<pp::test::ChildProcess> players[2] = {start(true), start(false)};
  bool done[2] = {false, false};
  int killed = 0, restarts = 0;
  const auto deadline = began + std::chrono::minutes(10);
  while (!(done[0] && done[1]) && Clock::now() < deadline) {
    // A life of a few to a few hundred milliseconds: start-up, a send, a
    // receipt or the wait between them.
    const int lifeMs = std::uniform_int_distribution<int>(2, killed < kills ? 40 : 2000)(rng);
    int victim = std::uniform_int_distribution<int>(0, 1)(rng);
    if (done[victim]) victim = 1 - victim;
    const auto until = Clock::now() + std::chrono::milliseconds(lifeMs);
    while (Clock::now() < until) {
      for (int p = 0; p < 2; ++p) {
        if (done[p]) continue;
        const int st = players[p]->wait(std::chrono::milliseconds(0));
        if (st == 0) {
          done[p] = true;
        } else if (st > 0) {
          std::cerr << "player " << p << " ended with " << st << ":\n"
                    << pp::test::readFile(dir.path(p == 0 ? "white.txt" : "black.txt")) << "\n"
                    << pp::test::readFile(dir.path(p == 0 ? "white.log" : "black.log")) << "\n";
          // A player that gave up is started again, a few times.
          if (++restarts > 20) {
            std::cerr << "players gave up too often\n";
            done[0] = done[1] = true;
            break;
          }
          players[p] = start(p == 0);
        }
      }
      ::usleep(1000);
    }
    if (killed < kills && !done[victim]) {
      players[victim]->kill();
      ++killed;
      players[victim] = start(victim == 0);
    }
  }
  bool ok = done[0] && done[1] && restarts <= 20;
  if (!ok) std::cerr << "the game did not end within 10 minutes\n";
  // What the last kills left on the server: each side fetches until none is left.
  for (int p : {0, 1}) {
    auto c = start(p == 0, true);
    if (c->wait(std::chrono::seconds(60)) != 0) {
      std::cerr << "cleanup of player " << p << " failed: "
                << pp::test::readFile(dir.path(p == 0 ? "white.txt" : "black.txt")) << "\n";
      ok = false;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  // Both game files hold the scripted game, once each move.
  for (const auto& [folder, opponent] : {std::pair{"a", b.address}, std::pair{"b", a.address}}) {
    const std::string file = dir.path(std::string(folder) + "/" + opponent + ".kvz");
    const auto lines = pp::mailplay::gameMoveLines(pp::test::readFile(file));
    bool same = int(lines.size()) == plies;
    for (std::size_t i = 0; same && i < lines.size(); ++i) same = lineIs(lines[i], script[i]);
    if (!same) {
      std::cerr << file << " does not hold the game (" << lines.size() << " half-moves):\n"
                << pp::test::readFile(file) << "\n";
      ok = false;
    }
  }
  for (const char* folder : {"a", "b"}) {
    const std::string lost = pp::test::readFile(dir.path(std::string(folder) + "/lost.txt"));
    if (!lost.empty()) {
      std::cerr << "moves lost by " << folder << ":\n" << lost;
      ok = false;
    }
  }
  std::size_t left = 0;
  for (const auto* u : {&a, &b}) left += pp::net::testsupport::readMaildir(env, u->name).size();
  if (left) {
    std::cerr << left << " mails left on the server\n";
    ok = false;
  }
  std::cout << "kills survived: " << killed << ", players that gave up and were started again: " << restarts
            << ", mails left: " << left << ", time: " << seconds << " s\n"
            << (ok ? "soak passed\n" : "soak FAILED\n");
  if (!keep.empty()) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy(dir.root(), keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) std::cerr << "could not keep the folders in " << keep << ": " << ec.message() << "\n";
  }
  return ok ? 0 : 1;
}
