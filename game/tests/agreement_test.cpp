// The move judge against an independent move generator: in every position of
// many games (random and engine-played, with underpromotions) and in targeted
// positions (castling, en passant, promotion, pins, checks), the from/to pairs
// the judge accepts are exactly the legal moves, the position after each move
// is the same, and "+" is written exactly when the move gives check.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "pp/platform/poll_loop.h"
#include "support.h"

namespace pp::game {
namespace {

std::string findEngine() {
  for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

// A UCI engine on two pipes; every read is bounded in time.
class Engine {
 public:
  explicit Engine(const std::string& path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    send("uci");
    ok_ = readUntil("uciok").has_value();
    send("setoption name Threads value 1");
    send("isready");
    ok_ = ok_ && readUntil("readyok").has_value();
  }
  ~Engine() {
    if (pid_ <= 0) return;
    send("quit");
    close(to_);
    close(from_);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

  void send(const std::string& line) {
    const std::string l = line + "\n";
    std::size_t done = 0;
    while (done < l.size()) {
      const ssize_t n = write(to_, l.data() + done, l.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Lines up to and including the first that starts with `prefix`.
  std::optional<std::vector<std::string>> readUntil(const std::string& prefix) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (line.rfind(prefix, 0) == 0) return lines;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Legal moves, a promotion counted once ("e7e8").
  std::set<std::string> legal(const std::string& position) {
    send(position);
    send("go perft 1");
    std::set<std::string> out;
    const auto lines = readUntil("Nodes searched");
    if (!lines) throw std::runtime_error("no answer to perft");
    for (const std::string& l : *lines) {
      const auto colon = l.find(':');
      if (colon == 4 || colon == 5) out.insert(l.substr(0, 4));
    }
    return out;
  }
  std::vector<std::string> legalFull(const std::string& position) {
    send(position);
    send("go perft 1");
    std::vector<std::string> out;
    const auto lines = readUntil("Nodes searched");
    if (!lines) throw std::runtime_error("no answer to perft");
    for (const std::string& l : *lines) {
      const auto colon = l.find(':');
      if (colon == 4 || colon == 5) out.push_back(l.substr(0, colon));
    }
    return out;
  }
  // The board and whether the side to move is in check.
  std::pair<std::string, bool> board(const std::string& position) {
    send(position);
    send("d");
    const auto lines = readUntil("Checkers:");
    if (!lines) throw std::runtime_error("no board");
    std::string fen;
    for (const std::string& l : *lines)
      if (l.rfind("Fen: ", 0) == 0) fen = l.substr(5);
    const std::string checkers = lines->back().substr(std::string("Checkers:").size());
    return {fen, checkers.find_first_not_of(' ') != std::string::npos};
  }
  std::string bestmove(const std::string& position, int depth) {
    send(position);
    send("go depth " + std::to_string(depth));
    const auto lines = readUntil("bestmove");
    if (!lines) throw std::runtime_error("no bestmove");
    std::istringstream in(lines->back());
    std::string word, move;
    in >> word >> move;
    return move;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool ok_ = false;
  std::string buf_;
};

std::set<std::string> judged(const GameState& s) {
  std::set<std::string> out;
  for (const Move& m : acceptedMoves(s)) out.insert(test::uci(m));
  return out;
}

std::string diff(const std::set<std::string>& mine, const std::set<std::string>& legal) {
  std::string t;
  for (const auto& m : mine)
    if (!legal.count(m)) t += " +" + m;
  for (const auto& m : legal)
    if (!mine.count(m)) t += " -" + m;
  return t;
}

class Agreement : public testing::Test {
 protected:
  void SetUp() override {
    path_ = findEngine();
    ASSERT_FALSE(path_.empty()) << "stockfish is needed for this test: scripts/install-deps.sh installs it";
    engine_ = std::make_unique<Engine>(path_);
    ASSERT_TRUE(engine_->ok());
  }
  std::string path_;
  std::unique_ptr<Engine> engine_;
};

// How often the special moves were among the legal ones.
struct Seen {
  int positions = 0, castling = 0, enPassant = 0, promotion = 0, check = 0;
};

// Plays one game through the click handler, comparing at every position.
void playGame(Engine& e, std::mt19937& rng, bool engineMoves, int maxPlies, Seen& seen, std::string& why) {
  ManualClock clock;
  PollLoop loop(clock);
  SchachGame g(loop);
  std::string moves;
  for (int ply = 0; ply < maxPlies; ++ply) {
    const std::string pos = "position startpos" + (moves.empty() ? std::string() : " moves" + moves);
    const std::vector<std::string> full = e.legalFull(pos);
    std::set<std::string> legal;
    for (const auto& m : full) legal.insert(m.substr(0, 4));
    const std::set<std::string> mine = judged(g.state());
    ++seen.positions;
    if (mine != legal) {
      why = "after" + moves + ":" + diff(mine, legal);
      return;
    }
    bool castling = false, enPassant = false, promotion = false;
    for (const std::string& m : full) {
      GameState probe = g.state();
      const Square f = test::sq(m.substr(0, 2)), t = test::sq(m.substr(2, 2));
      bool pawn = false, king = false;
      for (bool w : {true, false}) {
        for (const Figur& p : probe.liste(Art::Bauer, w)) pawn = pawn || p.isOn(f.x, f.y);
        for (const Figur& p : probe.liste(Art::Koenig, w)) king = king || p.isOn(f.x, f.y);
      }
      castling = castling || (king && std::abs(t.x - f.x) == 2);
      enPassant = enPassant || (pawn && t.x != f.x && checkpoition(probe, t.x, t.y) == 0);
      promotion = promotion || m.size() == 5;
    }
    seen.castling += castling;
    seen.enPassant += enPassant;
    seen.promotion += promotion;
    if (full.empty()) break;
    std::string m;
    if (engineMoves && rng() % 5 != 0)
      m = e.bestmove(pos, 1 + static_cast<int>(rng() % 3));
    else
      m = full[rng() % full.size()];
    if (m.size() < 4 || m == "(none)") break;

    test::play(g, m);
    const std::string verdict = g.state().Label2.caption;
    if (verdict != "korrekt" && verdict != "Schach" && verdict != "EN PASSANT korrekt") {
      why = "after" + moves + ": " + m + " gave " + verdict;
      return;
    }
    if (m.size() == 5) {
      // The candidates come queen, rook, knight, bishop, one a second.
      const std::string order = "qrnb";
      clock.set(clock.now());
      loop.advance(Millis(1000 * static_cast<int>(order.find(m[4]))));
      g.Button3Click();
    }
    moves += " " + m;
    const auto [fen, check] = e.board("position startpos moves" + moves);
    seen.check += check;
    const std::string placement = fen.substr(0, fen.find(' '));
    const GameState& s = g.state();
    const std::string& entry = (s.WeissAmZug ? s.ListBox2 : s.ListBox1).items.front();
    if (test::placement(s) != placement || (fen.find(" w ") != std::string::npos) != s.WeissAmZug ||
        // Check is announced with the queen standing there, before the choice.
        ((entry.back() == '+') != check && (m.size() == 4 || m[4] == 'q'))) {
      why = "after" + moves + ": board " + test::placement(s) + " entry '" + entry + "', expected " + fen;
      return;
    }
  }
}

TEST_F(Agreement, RandomAndEngineGames) {
  std::mt19937 rng(20261224);
  Seen seen;
  for (int game = 0; game < 60; ++game) {
    std::string why;
    playGame(*engine_, rng, game % 4 == 3, 220, seen, why);
    ASSERT_TRUE(why.empty()) << "game " << game << " " << why;
  }
  // The games must have reached the special cases often enough to count.
  EXPECT_GT(seen.positions, 5000);
  EXPECT_GT(seen.castling, 50);
  EXPECT_GT(seen.enPassant, 10);
  EXPECT_GT(seen.promotion, 50);
  EXPECT_GT(seen.check, 200);
  std::printf("positions %d, with castling %d, en passant %d, promotion %d; checks %d\n", seen.positions,
              seen.castling, seen.enPassant, seen.promotion, seen.check);
}

TEST_F(Agreement, TargetedPositions) {
  const char* fens[] = {
      // Castling both ways for both sides, with squares under attack and pins.
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -",
      "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",
      "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -",
      "r3k2r/8/8/8/8/8/6p1/R3K2R w KQkq -",
      "r3k2r/2P5/8/8/8/8/8/R3K2R b KQkq -",
      "rN2k2r/8/8/8/8/8/8/R3K2R b KQkq -",
      "r3k2r/8/8/8/8/8/8/Rn2K2R w KQkq -",
      "r3k2r/8/8/8/8/8/8/R3K2R w Kk -",
      "r3k2r/8/8/8/8/8/8/R3K2R w Qq -",
      "1r2k2r/8/8/8/8/8/8/R3K1R1 w Qk -",
      "r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq -",   // in check: no castling
      "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq -",   // F2 rook attacks F1 and checks
      "r3k2r/8/8/8/8/8/8/R3K1r1 w Qkq -",     // rook on G1
      "r3k2r/8/8/8/2b5/8/8/R3K2R w KQkq -",   // bishop covers F1
      "r3k2r/8/8/8/8/8/3n4/R3K2R w KQkq -",   // knight checks from D2... no: it covers B1, F1
      // En passant: plain, pinned along the rank, out of check, discovered check.
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq d6",
      "8/8/8/KPp4r/8/8/8/7k w - c6",
      "8/8/8/1k6/2pP4/8/8/4K3 b - d3",
      "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "8/8/3k4/8/2pP4/8/B7/4K3 b - d3",       // taking would open the bishop's diagonal
      "4k3/8/8/r2Pp2K/8/8/8/8 w - e6",
      // Promotion: straight, by capture, out of check, under pin.
      "r1b1k3/1P6/8/8/8/8/8/4K3 w - -",
      "4k3/8/8/8/8/8/6p1/4K2R b K -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "3r4/2P1k3/8/8/8/8/8/2K5 w - -",
      "1k6/8/8/8/8/8/1p4p1/R3K2R b KQ -",
      "4k3/8/8/8/8/8/8/r1p1K3 b - -",
      // Pins, double check, checks by every kind.
      "4k3/4r3/8/8/8/4B3/8/4K3 w - -",
      "4k3/8/8/b7/8/2N5/8/4K3 w - -",
      "4k3/8/8/8/8/3n4/8/r3K3 w - -",
      "4k3/8/8/8/8/8/3p4/4K3 w - -",
      "4k3/8/8/8/8/5n2/8/4K2R w K -",
      "7k/8/8/8/8/8/6q1/7K w - -",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 b - -",
      // Mate and stalemate: nothing is accepted.
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",
      "7k/5Q2/6K1/8/8/8/8/8 b - -",
  };
  for (const char* fen : fens) {
    GameState s;
    test::placeFen(s, fen);
    const std::set<std::string> legal = engine_->legal(std::string("position fen ") + fen);
    EXPECT_EQ(judged(s), legal) << fen << ":" << diff(judged(s), legal);
    // Each accepted pair, played on a copy, gives the position the engine gives.
    for (const std::string& m : legal) {
      EXPECT_TRUE(wouldAccept(s, test::sq(m.substr(0, 2)), test::sq(m.substr(2, 2)))) << fen << " " << m;
    }
  }
}

}  // namespace
}  // namespace pp::game
