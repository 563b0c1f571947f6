// A whole game by e-mail between two separate programs, each with its own
// mailbox on the real Postfix and Dovecot of scripts/mailservers: every move
// is sent over SMTP, delivered by Postfix, fetched over POP3 and loaded on
// the other board. Once by the buttons, once with the automatic send and
// receipt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pp/game/fen.h"
#include "pp/files/game_files.h"
#include "pp/mailplay/games_index.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/child_process.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/loop_drained.h"
#include "pp/testing/result_file.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;
using net::testsupport::MailEnv;
using ::testing::HasSubstr;

// Twelve moves each: en passant (E5 - F6), an underpromotion to a knight
// (G7 x H8=S), castling on both wings.
const char* const kScript =
    "E2E4 D7D5 E4E5 F7F5 E5F6 G8H6 F6G7 E7E6 G7H8=S F8D6 G1F3 B8C6 F1E2 C8D7 E1G1 D8E7 "
    "D2D3 E8C8 B1C3 C8B8 C1G5 E7G7 G5H6 G7H6";
constexpr int kPlies = 24;

using pp::test::readFile;

// One rank of a FEN's placement, as written there.
std::string rankOf(const std::string& fen, int rank) {
  std::istringstream in(fen);
  std::string placement;
  in >> placement;
  std::vector<std::string> ranks;
  std::istringstream rs(placement);
  for (std::string r; std::getline(rs, r, '/');) ranks.push_back(r);
  return ranks.size() == 8 ? ranks[std::size_t(8 - rank)] : std::string();
}

TEST(MailGame, TwoProgramsPlayAWholeGameByMail) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const auto& a = env.user("carol");  // White
  const auto& b = env.user("dave");   // Black
  // The two mailboxes are this test's alone while it runs.
  net::testsupport::MailboxLock lockA(env, a.name), lockB(env, b.name);

  struct Run {
    bool autoMail;
    bool tls;  // STARTTLS to Postfix, TLS from the first byte to Dovecot
    bool imapA, imapB;  // each player's receipt over IMAP (with push when automatic), else POP3
  };
  std::vector<Run> runs = {{false, false, false, false}, {true, false, false, false}};
  if (env.tlsAvailable()) runs.push_back({false, true, false, false});
  if (env.imapAvailable()) {
    runs.push_back({true, false, true, true});
    runs.push_back({true, true, true, false});
    runs.push_back({false, false, false, true});
  }
  for (const auto [autoMail, tls, imapA, imapB] : runs) {
    SCOPED_TRACE(std::string(autoMail ? "automatic send and receipt" : "by the buttons") + (tls ? " over TLS" : "") +
                 (imapA ? ", White on IMAP" : "") + (imapB ? ", Black on IMAP" : ""));
    for (const auto* u : {&a, &b})
      net::testsupport::doveadm(env, {"mailbox", "delete", "-u", u->name, "-r", "-s", "Schach"}, true);
    net::testsupport::emptyMailbox(env, a.name);
    net::testsupport::emptyMailbox(env, b.name);
    pp::test::TempDir dir("mailgame");
    for (const char* d : {"a", "b", "confA", "confB"}) fs::create_directories(dir.path(d));
    auto args = [&](bool white) {
      const auto& me = white ? a : b;
      const auto& other = white ? b : a;
      const bool imap = white ? imapA : imapB;
      const std::uint16_t receivePort =
          imap ? (tls ? env.imapsPort() : env.imapPort()) : (tls ? env.tls().pop3sPort : env.pop3Port());
      std::vector<std::string> v = {
          "--role", white ? "white" : "black", "--dir", dir.path(white ? "a" : "b"),
          "--config", dir.path(white ? "confA" : "confB"), "--host", env.smtpHost(),
          "--smtp-port", std::to_string(tls ? env.tls().smtpStarttlsPort : env.smtpPort()),
          "--pop3-port", std::to_string(receivePort),
          "--user", me.name, "--password", me.password, "--me", me.address, "--name", white ? "Carol" : "Dave",
          "--opponent", other.address, "--opponent-name", white ? "Dave" : "Carol", "--script", kScript,
          "--timeout", "150000", "--out", dir.path(white ? "white.txt" : "black.txt")};
      if (autoMail) v.push_back("--auto");
      if (imap) v.insert(v.end(), {"--protocol", "IMAP"});
      if (tls) {
        // These listeners take nothing unencrypted: every move goes over TLS.
        v.insert(v.end(), {"--smtp-security", "STARTTLS", "--pop3-security", "SSL/TLS", "--ca", env.tls().caFile});
      }
      return v;
    };
    auto player = [&](bool white) {
      std::vector<std::string> argv{MAIL_PLAYER_PATH};
      for (auto& arg : args(white)) argv.push_back(std::move(arg));
      return std::make_unique<pp::test::ChildProcess>(argv, dir.path(white ? "white.log" : "black.log"));
    };
    auto black = player(false);
    auto white = player(true);
    ASSERT_TRUE(white->started());
    ASSERT_TRUE(black->started());
    EXPECT_EQ(white->wait(std::chrono::seconds(170)), 0) << readFile(dir.path("white.log"));
    EXPECT_EQ(black->wait(std::chrono::seconds(170)), 0) << readFile(dir.path("black.log"));

    auto w = pp::test::readResult(dir.path("white.txt"));
    auto bl = pp::test::readResult(dir.path("black.txt"));
    EXPECT_EQ(w["problems"], "");
    EXPECT_EQ(bl["problems"], "");
    // Both boards went through the same positions, ply by ply.
    for (int n = 0; n <= kPlies; ++n) {
      const std::string key = "ply" + std::to_string(n);
      EXPECT_FALSE(w[key].empty()) << key;
      EXPECT_EQ(w[key], bl[key]) << key;
    }
    EXPECT_EQ(w["white"], bl["white"]);
    EXPECT_EQ(w["black"], bl["black"]);
    EXPECT_EQ(w["fen"], bl["fen"]);
    EXPECT_THAT(w["white"], HasSubstr("[B E5 - F6]"));
    // En passant took the pawn on f5: d5 is left on the fifth rank, the
    // capturing pawn stands on f6.
    EXPECT_EQ(rankOf(w["ply5"], 5), "3p4") << w["ply5"];
    EXPECT_EQ(rankOf(w["ply5"], 6), "5P2") << w["ply5"];
    EXPECT_THAT(w["white"], HasSubstr("[B G7 x H8=S]"));
    EXPECT_THAT(w["white"], HasSubstr("[K E1 - G1]"));
    EXPECT_THAT(w["black"], HasSubstr("[K E8 - C8]"));
    // Every move went out once and arrived once.
    EXPECT_EQ(w["sends"], " 12");
    EXPECT_EQ(bl["sends"], " 12");
    EXPECT_EQ(w["delivered"], " 12") << w["receiptlog"];
    EXPECT_EQ(bl["delivered"], " 12") << bl["receiptlog"];
    EXPECT_EQ(w["refused"], " 0");
    EXPECT_EQ(bl["refused"], " 0");

    // Black's last send and White's last receipt hold the same game file,
    // and it replays to the boards' position.
    const std::string sent = readFile(dir.path("b/" + a.address + ".kvz"));
    const std::string received = readFile(dir.path("a/" + b.address + ".kvz"));
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent, received);
    ManualClock clock;
    PollLoop loop(clock);
    const pp::test::DrainedAtEnd drained(loop);
    HeadlessDialogs dialogs;
    game::SchachGame replayed(loop);
    files::GameFiles files(replayed, loop, dialogs);
    files.replay(received, false);
    EXPECT_TRUE(files.refusedLines().empty());
    EXPECT_EQ(" " + game::positionFen(replayed.state()), w["fen"]);

    // Every move mail was taken off the server by its receipt.
    EXPECT_TRUE(net::testsupport::readMaildir(env, a.name).empty());
    EXPECT_TRUE(net::testsupport::readMaildir(env, b.name).empty());
    // Over IMAP they stay on the server: marked, and filed in "Schach".
    for (const auto& [imap, u] : {std::pair{imapA, &a}, std::pair{imapB, &b}}) {
      if (!imap) continue;
      std::istringstream found(net::testsupport::doveadm(
          env, {"search", "-u", u->name, "mailbox", "Schach", "KEYWORD", "$PartiepostGelesen"}, true));
      int n = 0;
      for (std::string line; std::getline(found, line);) n += !line.empty();
      EXPECT_EQ(n, 12) << u->name;
    }
    // Nothing was written outside the players' folders.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir.root())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"a", "b", "black.log", "black.txt", "confA", "confB", "white.log",
                                              "white.txt"}));
  }
}

// Two games between the same two players at once, one with each colour,
// their moves interleaved: every move lands in its own game on both sides,
// and no receipt puts the other game's move on the board.
TEST(MailGame, TwoGamesWithOneOpponentAtOnceKeepApart) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const auto& a = env.user("carol");  // White in the first game, Black in the second
  const auto& b = env.user("dave");
  net::testsupport::MailboxLock lockA(env, a.name), lockB(env, b.name);
  net::testsupport::emptyMailbox(env, a.name);
  net::testsupport::emptyMailbox(env, b.name);
  const char* const first = "E2E4 E7E5 G1F3 B8C6 F1C4 G8F6";
  const char* const second = "D2D4 D7D5 C2C4 E7E6 B1C3 G8F6";
  pp::test::TempDir dir("mailgames");
  for (const char* d : {"a", "b", "confA", "confB"}) fs::create_directories(dir.path(d));
  auto player = [&](bool carol) {
    const auto& me = carol ? a : b;
    const auto& other = carol ? b : a;
    std::vector<std::string> argv = {
        MAIL_PLAYER_PATH, "--role", carol ? "white" : "black", "--role2", carol ? "black" : "white",
        "--dir", dir.path(carol ? "a" : "b"), "--config", dir.path(carol ? "confA" : "confB"),
        "--host", env.smtpHost(), "--smtp-port", std::to_string(env.smtpPort()),
        "--pop3-port", std::to_string(env.pop3Port()), "--user", me.name, "--password", me.password,
        "--me", me.address, "--name", carol ? "Carol" : "Dave", "--opponent", other.address,
        "--opponent-name", carol ? "Dave" : "Carol", "--script", first, "--script2", second,
        "--timeout", "150000", "--out", dir.path(carol ? "carol.txt" : "dave.txt")};
    return std::make_unique<pp::test::ChildProcess>(argv, dir.path(carol ? "carol.log" : "dave.log"));
  };
  auto dave = player(false);
  auto carol = player(true);
  ASSERT_TRUE(carol->started());
  ASSERT_TRUE(dave->started());
  EXPECT_EQ(carol->wait(std::chrono::seconds(170)), 0) << readFile(dir.path("carol.log"));
  EXPECT_EQ(dave->wait(std::chrono::seconds(170)), 0) << readFile(dir.path("dave.log"));
  auto c = pp::test::readResult(dir.path("carol.txt"));
  auto d = pp::test::readResult(dir.path("dave.txt"));
  EXPECT_EQ(c["problems"], "");
  EXPECT_EQ(d["problems"], "");
  EXPECT_EQ(c["wrongboard"], " 0");
  EXPECT_EQ(d["wrongboard"], " 0");
  EXPECT_EQ(c["game1"], " [B E2 - E4] [B E7 - E5] [S G1 - F3] [S B8 - C6] [L F1 - C4] [S G8 - F6]");
  EXPECT_EQ(c["game2"], " [B D2 - D4] [B D7 - D5] [B C2 - C4] [B E7 - E6] [S B1 - C3] [S G8 - F6]");
  EXPECT_EQ(d["game1"], c["game1"]);
  EXPECT_EQ(d["game2"], c["game2"]);
  EXPECT_EQ(c["sends"], " 6");
  EXPECT_EQ(d["sends"], " 6");
  EXPECT_EQ(c["delivered"], " 6");
  EXPECT_EQ(d["delivered"], " 6");
  // Both programs know each game by the same id, and the two ids differ.
  const auto ia = mailplay::loadGamesIndex(dir.path("a"));
  const auto ib = mailplay::loadGamesIndex(dir.path("b"));
  auto idOf = [](const mailplay::IndexLoad& l, const std::string& file) {
    for (const auto& g : l.index.games)
      if (g.file == file) return g.id;
    return std::string("<none>");
  };
  const std::string id1 = idOf(ia, b.address + ".kvz"), id2 = idOf(ia, b.address + ".kvz-2.kvz");
  EXPECT_TRUE(mailplay::isGameId(id1)) << id1;
  EXPECT_TRUE(mailplay::isGameId(id2)) << id2;
  EXPECT_NE(id1, id2);
  EXPECT_EQ(idOf(ib, a.address + ".kvz"), id1);
  EXPECT_EQ(idOf(ib, a.address + ".kvz-2.kvz"), id2);
  EXPECT_TRUE(net::testsupport::readMaildir(env, a.name).empty());
  EXPECT_TRUE(net::testsupport::readMaildir(env, b.name).empty());
}

}  // namespace
}  // namespace pp::app
