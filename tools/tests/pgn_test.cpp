// kvz pgn and kvz frompgn against independent tools, one table of games
// (made, random and engine-played), each through every check: the export
// has the roster, SAN, short lines and the right result; pgn-extract reads it
// without complaint and gives back the same moves; chess.js reads it into the
// same position; chess.js's own PGN of the moves imports into the very game
// file the program saves, whose replay reaches the same position; and our
// export imports back into the game file it came from, clocks included.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>

#include "pp/game/fen.h"
#include "pp/files/game_files.h"
#include "pp/files/pgn.h"
#include "pp/game/rules.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"
#include "random_game.h"
#include "reference_tools.h"
#include "support.h"

namespace {

using pp::game::test::ChessJs;
using pp::game::test::Engine;
using pp::test::ChildProcess;

struct Played {
  std::string name;
  std::vector<std::string> moves;  // as played, "e7e8n" for a promotion
  std::string result;
};

// A game as the window holds it after the moves.
using Window = pp::files::HeadlessGame;

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void playAll(Window& w, const std::vector<std::string>& moves) {
  for (const auto& m : moves) {
    const auto before = w.game.state().Vorgeschichte.size();
    pp::game::test::play(w.game, m);
    ASSERT_EQ(w.game.state().Vorgeschichte.size(), before + 1) << m << ": " << w.game.state().Label2.caption;
  }
}

Played randomGame(std::mt19937& rng, int plies) { return {"random", pp::tools::test::randomMoves(rng, plies), ""}; }

Played engineGame(Engine& e, std::mt19937& rng, int plies) {
  Window w;
  Played p{"engine", {}, ""};
  for (int i = 0; i < plies && !w.game.state().Stand.vorbei(); ++i) {
    const std::string pos = "position startpos moves " + pp::game::test::joined(p.moves);
    const auto legal = e.legalFull(pos);
    if (legal.empty()) break;
    std::string m = rng() % 4 ? e.bestmove(pos, 1 + int(rng() % 3)) : legal[rng() % legal.size()];
    if (m.size() < 4 || m == "(none)") break;
    pp::game::test::play(w.game, m);
    p.moves.push_back(m);
  }
  return p;
}

using pp::test::readFile;
std::string slurp(const std::string& path) { return readFile(path); }
void put(const std::string& path, const std::string& bytes) { pp::test::writeFile(path, bytes); }

struct ToolRun {
  int status = -1;
  std::string out;
};
ToolRun run(const std::vector<std::string>& argv, const std::string& cwd = {}) {
  ChildProcess p(argv, {}, cwd);
  ToolRun r;
  r.out = p.readAll().value_or("");
  r.status = p.wait();
  return r;
}

// The first three FEN fields: placement, side to move, castling.
std::string position(const std::string& fen) {
  const auto f = words(fen);
  return f.size() < 3 ? fen : f[0] + " " + f[1] + " " + f[2];
}

// The coordinate moves of a movetext (pgn-extract's -Wuci output).
std::vector<std::string> uciMoves(const std::string& text) {
  std::vector<std::string> out;
  static const std::regex move("^[a-h][1-8][a-h][1-8][qrbnQRBN]?$");
  for (auto w : words(text))
    if (std::regex_match(w, move)) {
      if (w.size() == 5) w[4] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[4])));
      out.push_back(w);
    }
  return out;
}

TEST(Pgn, GamesGoThroughEveryIndependentTool) {
  ChessJs js;
  ASSERT_TRUE(js.ok()) << js.why();
  const std::string enginePath = pp::game::test::findEngine();
  ASSERT_FALSE(enginePath.empty()) << "stockfish is needed: scripts/install-deps.sh installs it";
  Engine engine(enginePath);
  ASSERT_TRUE(engine.ok());
  const std::string extract = "/usr/games/pgn-extract";
  ASSERT_EQ(access(extract.c_str(), X_OK), 0) << "pgn-extract is needed: scripts/install-deps.sh installs it";

  std::vector<Played> games = {
      {"a single move", words("e2e4"), "*"},
      {"scholar's mate", words("e2e4 e7e5 d1h5 b8c6 f1c4 g8f6 h5f7"), "1-0"},
      {"fool's mate", words("f2f3 e7e5 g2g4 d8h4"), "0-1"},
      {"stalemate", words("e2e3 a7a5 d1h5 a8a6 h5a5 h7h5 h2h4 a6h6 a5c7 f7f6 c7d7 e8f7 d7b7 d8d3 b7b8 d3h7 b8c8 "
                          "f7g6 c8e6"),
       "1/2-1/2"},
      {"fivefold", words("g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"),
       "1/2-1/2"},
      {"threefold is only a claim", words("g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8"), "*"},
      {"castling, en passant, promotions",
       words("e2e4 d7d5 e4e5 f7f5 e5f6 g8h6 f6g7 b8c6 g7h8n c8e6 g1f3 d8d6 f1e2 e8c8 e1g1 d5d4 c2c4 d4c3 b2c3 h6g4"),
       "*"},
  };
  std::mt19937 rng(20261224);
  for (int i = 0; i < 4; ++i) games.push_back(randomGame(rng, 300));
  for (int i = 0; i < 2; ++i) games.push_back(engineGame(engine, rng, 160));

  pp::test::TempDir dir("pgn");
  int withPromotion = 0, decided = 0;
  for (std::size_t n = 0; n < games.size(); ++n) {
    const Played& g = games[n];
    SCOPED_TRACE(g.name + " " + std::to_string(n));
    Window w;
    playAll(w, g.moves);
    w.game.Label5.caption = "00:12:34";
    w.game.Label6.caption = "01:02:03";
    const std::string kvz = w.files.fileBytes();
    const std::string fen = pp::game::positionFen(w.game.state());
    const std::string base = dir.path("g" + std::to_string(n));
    put(base + ".kvz", kvz);
    for (const auto& m : g.moves) withPromotion += m.size() == 5;
    decided += w.game.state().Stand.vorbei();

    // Our export.
    const ToolRun ex = run({KVZ_PATH, "pgn", base + ".kvz", "--white", "Weiß Spieler", "--black", "Schwarz"});
    ASSERT_EQ(ex.status, 0);
    const std::string& pgn = ex.out;
    put(base + ".pgn", pgn);
    std::istringstream lines(pgn);
    for (std::string l; std::getline(lines, l);) EXPECT_LT(l.size(), 80u) << l;
    for (const char* tag : {"[Event \"", "[Site \"", "[Date \"", "[Round \"", "[White \"Weiß Spieler\"]",
                            "[Black \"Schwarz\"]"})
      EXPECT_NE(pgn.find(tag), std::string::npos) << tag;
    if (!g.result.empty()) {
      EXPECT_NE(pgn.find("[Result \"" + g.result + "\"]"), std::string::npos);
      EXPECT_EQ(words(pgn).back(), g.result);
    }
    EXPECT_NE(pgn.find("{[%clk 0:12:34]}"), std::string::npos);
    if (g.moves.size() > 1) {
      EXPECT_NE(pgn.find("{[%clk 1:02:03]}"), std::string::npos);
    }

    // pgn-extract reads it without complaint and writes back the same moves.
    const ToolRun px = run({extract, "-Wuci", "-l", base + ".log", "-o", base + ".uci", base + ".pgn"});
    EXPECT_EQ(px.status, 0);
    const std::string log = slurp(base + ".log");
    EXPECT_NE(log.find("1 game matched out of 1."), std::string::npos) << log;
    EXPECT_EQ(log.find("Line number"), std::string::npos) << log;
    EXPECT_EQ(uciMoves(slurp(base + ".uci")), g.moves);

    // chess.js reads it into the same position.
    const ChessJs::Read read = js.readPgn(pgn);
    ASSERT_EQ(read.error, "") << pgn;
    EXPECT_EQ(read.moves, g.moves);
    EXPECT_EQ(position(read.fen), position(fen));

    // Our export imports back into the same game file, clocks and all (a
    // clock rides on its side's last move, so without one it is not carried).
    const ToolRun back = run({KVZ_PATH, "frompgn", base + ".pgn", base + "-back.kvz"});
    EXPECT_EQ(back.status, 0);
    std::string expected = kvz;
    if (g.moves.size() < 2) expected.replace(expected.find("01:02:03"), 8, "00:00:00");
    EXPECT_EQ(slurp(base + "-back.kvz"), expected);

    // chess.js's PGN of the moves imports into the game file the program
    // saves, and its replay reaches the same position.
    put(base + "-js.pgn", js.writePgn(g.moves, "A", "B"));
    const ToolRun im = run({KVZ_PATH, "frompgn", base + "-js.pgn", base + "-js.kvz"});
    EXPECT_EQ(im.status, 0);
    const std::string imported = slurp(base + "-js.kvz");
    EXPECT_EQ(imported.substr(0, imported.find("Zeit")), kvz.substr(0, kvz.find("Zeit")));
    const ToolRun replayed = run({KVZ_PATH, "fen", base + "-js.kvz"});
    EXPECT_EQ(replayed.out, fen + "\n");
  }
  // The table must hold what it is for.
  EXPECT_GT(withPromotion, 3);
  EXPECT_GE(decided, 3);
}

}  // namespace

namespace {

TEST(Pgn, ARefusedGameIsReportedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string pgn;
    std::vector<std::string> extra;
    const char* message;
  };
  const std::string deep(100000, '(');
  const Case cases[] = {
      {"illegal", "1. e4 e5 2. Ke3 Nc6 *", {}, "move 2. Ke3 is not legal"},
      {"illegal for Black", "[Event \"x\"]\n\n1. e4 e5 2. Nf3 Nf8 *", {}, "move 2... Nf8 is not legal"},
      {"ambiguous", "1. e4 e5 2. Nc3 Nc6 3. Ne2 *", {}, "move 3. Ne2 is ambiguous"},
      {"not SAN", "1. e4 e5 2. --  *", {}, "move 2. -- is not a move in SAN"},
      {"set-up position", "[FEN \"8/8/8/4k3/8/8/8/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n1. Kd2 *", {},
       "set-up position (FEN tag)"},
      {"no such game", "1. e4 e5 *\n\n1. d4 d5 *\n", {"--game", "3"}, "there is no game 3 (the file holds 2)"},
      {"unterminated comment", "1. e4 {a comment that never ends\n2. e5 *", {}, "broken in line 1"},
      {"unterminated tag", "[White \"Name\n\n1. e4 *", {}, "broken in line 1"},
      {"stray character", "1. e4 e5\n2. Nf3 <Nc6> *", {}, "broken in line 2"},
      {"unclosed variations", "1. e4 " + deep + " e5 *", {}, "broken in line 1"},
      {"unbalanced variation", "1. e4 ) e5 *", {}, "broken in line 1"},
  };
  pp::test::TempDir dir("pgnbad");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.path("in.pgn"), out = dir.path(std::string(c.name) + ".kvz");
    put(in, c.pgn);
    std::vector<std::string> argv{KVZ_PATH, "frompgn", in, out};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    ChildProcess p(argv, dir.path("err.txt"));
    p.readAll();
    EXPECT_EQ(p.wait(), 1);
    EXPECT_NE(slurp(dir.path("err.txt")).find(c.message), std::string::npos) << slurp(dir.path("err.txt"));
    EXPECT_EQ(access(out.c_str(), F_OK), -1);
  }
  // The second game of a file, with comments, variations, NAGs and
  // annotations around its moves.
  const std::string in = dir.path("two.pgn"), out = dir.path("two.kvz");
  put(in,
      "[Event \"one\"]\n\n1. e4 e5 1-0\n\n[Event \"two\"]\n%escaped line\n"
      "1. d4 {opening} (1. c4 e5 (1... c5)) 1... d5 $1 2. c4!? ; rest of line\n2... dxc4 3. e3 1/2-1/2\n");
  ChildProcess p({KVZ_PATH, "frompgn", in, out, "--game", "2"});
  p.readAll();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(slurp(out),
            "B D2 - D4\r\nB D7 - D5\r\nB C2 - C4\r\nB D5 x C4\r\nB E2 - E3\r\n"
            "Zeit wei\xDF: 00:00:00\r\nZeit schwarz: 00:00:00\r\nInvers: NEIN\r\n");
}

}  // namespace

namespace {

// kvz perft counts what the engine's perft counts; the count is the last line.
TEST(Perft, KvzCountsAsTheEngineDoes) {
  const std::string enginePath = pp::game::test::findEngine();
  ASSERT_FALSE(enginePath.empty()) << "stockfish is needed: scripts/install-deps.sh installs it";
  Engine engine(enginePath);
  ASSERT_TRUE(engine.ok());
  const struct {
    std::string fen;
    int depth;
  } cases[] = {
      {"startpos", 4},
      {pp::game::test::kKiwipete, 3},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3},
      {"8/8/8/8/8/8/8/4K2k w - - 0 1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    const ToolRun r = run({KVZ_PATH, "perft", c.fen, std::to_string(c.depth)});
    EXPECT_EQ(r.status, 0);
    const auto lines = words(r.out.substr(r.out.rfind("nodes:")));
    ASSERT_EQ(lines.size(), 2u) << r.out;
    std::uint64_t expected = 1;
    if (c.depth > 0) {
      expected = 0;
      for (const auto& [m, n] : engine.divide("position " + (c.fen == "startpos" ? c.fen : "fen " + c.fen), c.depth))
        expected += n;
    }
    EXPECT_EQ(lines[1], std::to_string(expected));
    EXPECT_NE(r.out.find("time: "), std::string::npos);
  }
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"perft", "startpos"}, {"perft", "not a fen", "2"}, {"perft", "startpos", "x"}, {"perft", "startpos", "-1"}}) {
    std::vector<std::string> argv{KVZ_PATH};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_EQ(run(argv).status, 2) << pp::game::test::joined(bad);
  }
}

}  // namespace

namespace {

// frompgn --all: one game file per game, numbered in file order; a refused
// game is named with its number and move, is not written and sets exit 1.
// pgn with several game files: their games one after another.
TEST(Pgn, AllGamesOfAFileAndSeveralFilesAtOnce) {
  pp::test::TempDir dir("pgnall");
  const std::string games[] = {
      "[White \"A\"]\n\n1. e4 e5 2. Nf3 *\n",
      "1. d4 d5 2. Kd3 *\n",
      "1. h4 g5 2. hxg5 h6 3. gxh6 Nf6 4. h7 Ng8 5. hxg8=N 1-0\n",
  };
  std::string text;
  for (const auto& g : games) text += g + "\n";
  put(dir.path("in.pgn"), text);
  const std::string out = dir.path("out");
  ChildProcess p({KVZ_PATH, "frompgn", dir.path("in.pgn"), "--all", out}, dir.path("err.txt"));
  p.readAll();
  EXPECT_EQ(p.wait(), 1);
  const std::string err = slurp(dir.path("err.txt"));
  EXPECT_NE(err.find("game 2: move 2. Kd3 is not legal"), std::string::npos) << err;
  EXPECT_EQ(err.find("game 1"), std::string::npos) << err;
  EXPECT_EQ(err.find("game 3"), std::string::npos) << err;
  EXPECT_EQ(slurp(out + "/0001.kvz"), pp::files::pgnImport(text, 1).kvz);
  EXPECT_FALSE(std::ifstream(out + "/0002.kvz").good());
  EXPECT_EQ(slurp(out + "/0003.kvz"), pp::files::pgnImport(text, 3).kvz);

  // Without a refused game the exit is 0; the games come back as one PGN text.
  put(dir.path("good.pgn"), games[0] + "\n" + games[2]);
  EXPECT_EQ(run({KVZ_PATH, "frompgn", dir.path("good.pgn"), "--all", dir.path("good")}).status, 0);
  const ToolRun both = run({KVZ_PATH, "pgn", dir.path("good") + "/0001.kvz", dir.path("good") + "/0002.kvz"});
  EXPECT_EQ(both.status, 0);
  const auto read = pp::files::pgnImportAll(both.out);
  ASSERT_EQ(read.size(), 2u) << both.out;
  EXPECT_EQ(read[0].kvz, slurp(dir.path("good") + "/0001.kvz"));
  EXPECT_EQ(read[1].kvz, slurp(dir.path("good") + "/0002.kvz"));
  EXPECT_EQ(run({KVZ_PATH, "pgn", dir.path("good") + "/0001.kvz", dir.path("missing.kvz")}).status, 2);
  EXPECT_EQ(run({KVZ_PATH, "frompgn", dir.path("good.pgn"), "--all", dir.path("x"), "--game", "2"}).status, 2);

  // A game file that cannot be written is named and sets exit 2; the games
  // before and after it are written all the same.
  const std::string blocked = dir.path("blocked");
  std::filesystem::create_directories(blocked + "/0002.kvz");
  put(dir.path("three.pgn"), games[0] + "\n" + games[2] + "\n" + games[0]);
  ChildProcess w({KVZ_PATH, "frompgn", dir.path("three.pgn"), "--all", blocked}, dir.path("err3.txt"));
  w.readAll();
  EXPECT_EQ(w.wait(), 2);
  const std::string err3 = slurp(dir.path("err3.txt"));
  EXPECT_NE(err3.find("cannot write " + blocked + "/0002.kvz"), std::string::npos) << err3;
  EXPECT_EQ(slurp(blocked + "/0001.kvz"), pp::files::pgnImport(games[0], 1).kvz);
  EXPECT_EQ(slurp(blocked + "/0003.kvz"), pp::files::pgnImport(games[0], 1).kvz);
}

}  // namespace
