// Three separate processes (two players and a spectator) play one game
// through one shared file, then a process is killed again and again while it
// saves: the file must stay whole for everyone else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "pp/game/fen.h"
#include "pp/testing/child_process.h"
#include "pp/testing/result_file.h"
#include "pp/testing/temp_dir.h"

namespace pp::files {
namespace {

using pp::test::readResult;
using pp::test::TempDir;

using Clock = std::chrono::steady_clock;

using Child = std::unique_ptr<pp::test::ChildProcess>;

Child spawn(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv{PLAYER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<pp::test::ChildProcess>(argv, "", cwd);
}

// Exit status, or -1 when the child had to be killed after `limit`.
int waitBounded(const Child& c, std::chrono::milliseconds limit) {
  const int status = c->wait(limit);
  if (status < 0) c->kill();
  return status;
}

TEST(SharedFileProcesses, TwoPlayersAndASpectatorPlayAWholeGameAndSurviveAKilledSave) {
  TempDir dir;
  const std::string file = dir.path("spiel.kvz");
  const int plies = 64;
  const std::string n = std::to_string(plies);
  std::map<std::string, Child> kids;
  for (const char* role : {"watch", "black", "white"})
    kids[role] = spawn({"--file", file, "--role", role, "--plies", n, "--seed", "11", "--think", "120",
                        "--timeout", "100000", "--out", dir.path(std::string(role) + ".txt")});
  for (auto& [role, k] : kids) {
    ASSERT_TRUE(k->started());
    EXPECT_EQ(waitBounded(k, std::chrono::seconds(120)), 0) << role;
  }
  auto white = readResult(dir.path("white.txt"));
  auto black = readResult(dir.path("black.txt"));
  auto watch = readResult(dir.path("watch.txt"));
  ASSERT_FALSE(white["fen"].empty());
  for (auto* r : {&black, &watch}) {
    EXPECT_EQ((*r)["white"], white["white"]);
    EXPECT_EQ((*r)["black"], white["black"]);
    EXPECT_EQ((*r)["fen"], white["fen"]);
    EXPECT_EQ((*r)["refused"], " 0");
  }
  std::string all;
  for (int i = 0; i <= plies; ++i) all += " " + std::to_string(i);
  EXPECT_EQ(watch["seen"], all) << "the spectator missed a move";

  // The file holds the whole game: load it here as the window would.
  ManualClock clock;
  PollLoop loop(clock);
  auto check = [&](const std::string& when) {
    Window w(loop);
    w.files.LoadName = file;
    w.files.autoload();
    EXPECT_TRUE(w.files.refusedLines().empty()) << when;
    EXPECT_EQ(w.white().size() + w.black().size(), std::size_t(plies)) << when;
  };
  check("after the game");

  // Kill a saving process at random moments.
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    Child h = spawn({"--file", file, "--hammer", "--timeout", "20000"});
    ASSERT_TRUE(h->started());
    ASSERT_TRUE(h->readLine(std::chrono::seconds(20))) << "the saving process did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    h->kill();
    check("after kill " + std::to_string(round));
  }

  // Another process still follows the file.
  Child late = spawn({"--file", file, "--role", "watch", "--plies", n, "--timeout", "20000", "--out",
                      dir.path("late.txt")});
  EXPECT_EQ(waitBounded(late, std::chrono::seconds(30)), 0);
  auto l = readResult(dir.path("late.txt"));
  EXPECT_EQ(l["white"], white["white"]);
  EXPECT_EQ(l["fen"], white["fen"]);
}

// Both programs start, each in a folder of its own, before the shared folder
// is there (a share mounted late): White's first move cannot be saved, the
// share comes, and from then on both see each other's moves in the one file.
TEST(SharedFileProcesses, AGameStartedBeforeTheShareIsThereReachesBothPlayers) {
  TempDir dir;
  const std::string share = dir.path("share");
  const std::string file = share + "/spiel.kvz";
  const int plies = 10;
  std::map<std::string, Child> kids;
  for (const char* role : {"black", "white"}) {
    const std::string home = dir.path(std::string(role) + "-home");
    std::filesystem::create_directories(home);
    kids[role] = spawn({"--file", file, "--role", role, "--plies", std::to_string(plies), "--seed", "3", "--think",
                        "60", "--timeout", "60000", "--out", dir.path(std::string(role) + ".txt")},
                       home);
    ASSERT_TRUE(kids[role]->started());
    ASSERT_EQ(kids[role]->readLine(std::chrono::seconds(20)), "ready") << role;
  }
  EXPECT_EQ(kids["white"]->readLine(std::chrono::seconds(20)), "unsaved");
  std::filesystem::create_directories(share);
  for (auto& [role, k] : kids) EXPECT_EQ(waitBounded(k, std::chrono::seconds(90)), 0) << role;
  auto white = readResult(dir.path("white.txt"));
  auto black = readResult(dir.path("black.txt"));
  ASSERT_FALSE(white["fen"].empty());
  EXPECT_EQ(black["white"], white["white"]);
  EXPECT_EQ(black["black"], white["black"]);
  EXPECT_EQ(black["fen"], white["fen"]);
  for (const char* role : {"black", "white"})
    EXPECT_FALSE(std::filesystem::exists(dir.path(std::string(role) + "-home/spiel.kvz"))) << role;
  ManualClock clock;
  PollLoop loop(clock);
  Window w(loop);
  w.files.LoadName = file;
  w.files.autoload();
  EXPECT_EQ(w.white().size() + w.black().size(), std::size_t(plies));
}

// White promotes twice, to a queen and to a knight; Black answers each after
// more than a second, while a choice left running on its board would have
// moved on to another piece. Both boards keep White's pieces.
TEST(SharedFileProcesses, PromotionsStayWhatTheirPlayerChoseAfterASlowReply) {
  TempDir dir;
  const std::string file = dir.path("spiel.kvz");
  const std::string script =
      "A2A4 B7B5 A4B5 A7A6 B5A6 C8B7 A6B7 B8C6 B7A8 E7E6 H2H4 G7G5 H4G5 E6E5 G5G6 E5E4 G6H7 E4E3 "
      "H7G8=S D7D6";
  Child white = spawn({"--file", file, "--role", "white", "--script", script, "--think", "100", "--timeout",
                       "60000", "--out", dir.path("white.txt")});
  // Black's think time is only for its replies to the promotions; it waits
  // that long before every move.
  Child black = spawn({"--file", file, "--role", "black", "--script", script, "--think", "1300", "--timeout",
                       "60000", "--out", dir.path("black.txt")});
  ASSERT_TRUE(white->started());
  ASSERT_TRUE(black->started());
  EXPECT_EQ(waitBounded(white, std::chrono::seconds(90)), 0);
  EXPECT_EQ(waitBounded(black, std::chrono::seconds(90)), 0);
  auto w = readResult(dir.path("white.txt"));
  auto b = readResult(dir.path("black.txt"));
  EXPECT_NE(w["white"].find("[B B7 x A8]"), std::string::npos) << w["white"];
  EXPECT_NE(w["white"].find("[B H7 x G8=S]"), std::string::npos) << w["white"];
  EXPECT_EQ(b["white"], w["white"]);
  EXPECT_EQ(b["fen"], w["fen"]);
  // Queen on a8, knight on g8.
  EXPECT_EQ(w["fen"].substr(1, 7), "Q2qkbNr") << w["fen"];

  ManualClock clock;
  PollLoop loop(clock);
  Window r(loop);
  r.files.LoadName = file;
  r.files.autoload();
  EXPECT_TRUE(r.files.refusedLines().empty());
  EXPECT_EQ(" fen: " + positionFen(r.game.state()), " fen:" + w["fen"]);
}

}  // namespace
}  // namespace pp::files
