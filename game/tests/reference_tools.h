#pragma once
// The independent chess programs the tests compare the program with: a UCI
// engine (stockfish) and chess.js under node. Both run as child processes
// and every answer is awaited for a bounded time; a missing answer throws.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pp/testing/child_process.h"

namespace pp::game::test {

using pp::test::ChildProcess;

// The engine's path, or empty when none is installed.
std::string findEngine();

class Engine {
 public:
  explicit Engine(const std::string& path);
  bool ok() const { return ok_; }
  void send(const std::string& line) { p_.sendLine(line); }
  // Lines up to and including the first that starts with `prefix`.
  std::optional<std::vector<std::string>> readUntil(const std::string& prefix);
  // Legal moves, a promotion counted once ("e7e8").
  std::set<std::string> legal(const std::string& position);
  // Legal moves, promotions with their piece ("e7e8q").
  std::vector<std::string> legalFull(const std::string& position);
  // The engine's move-path count below each legal move ("e7e8q": n).
  std::map<std::string, std::uint64_t> divide(const std::string& position, int depth);
  // The FEN and whether the side to move is in check.
  std::pair<std::string, bool> board(const std::string& position);
  std::string bestmove(const std::string& position, int depth);

 private:
  ChildProcess p_;
  bool ok_ = false;
};

// chess.js answering over the line protocol of js/reference.js.
class ChessJs {
 public:
  ChessJs();
  // Started and chess.js found; why() says what is missing otherwise.
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  struct Status {
    bool mate = false, stalemate = false, insufficient = false, check = false;
  };
  Status status(const std::string& fen);

  // The moves ("e2e4", "e7e8n") played from the start, or from a FEN.
  struct Played {
    std::string fen;
    int seen = 0;            // how often the final position has occurred
    bool threefold = false;
    int halfmoves = 0;
    Status status;
  };
  Played play(const std::vector<std::string>& moves, const std::string& fen = {});

  // chess.js's PGN of the moves, with the two names.
  std::string writePgn(const std::vector<std::string>& moves, const std::string& white, const std::string& black);
  // A PGN read by chess.js: the final FEN and the moves; error set when it
  // refused the text.
  struct Read {
    std::string error, fen;
    std::vector<std::string> moves;
  };
  Read readPgn(const std::string& pgn);

  // Nanoseconds per run of chess.js making the PGN of these moves from the
  // start, or reading this PGN, averaged over n runs.
  // Nanoseconds per replay of the moves from the start followed by the list
  // of the legal moves, averaged over n runs.
  double replayNanos(const std::vector<std::string>& moves, int n);
  double exportNanos(const std::vector<std::string>& moves, int n);
  double importNanos(const std::string& pgn, int n);

 private:
  std::vector<std::string> ask(const std::vector<std::string>& fields);
  std::unique_ptr<ChildProcess> p_;
  bool ok_ = false;
  std::string why_;
};

std::string joined(const std::vector<std::string>& words, char sep = ' ');

}  // namespace pp::game::test
