#include "reference_tools.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace pp::game::test {

std::string findEngine() {
  for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

Engine::Engine(const std::string& path) : p_({path}) {
  send("uci");
  ok_ = readUntil("uciok").has_value();
  send("setoption name Threads value 1");
  send("isready");
  ok_ = ok_ && readUntil("readyok").has_value();
}

std::optional<std::vector<std::string>> Engine::readUntil(const std::string& prefix) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = p_.readLine();
    if (!line) return std::nullopt;
    lines.push_back(*line);
    if (line->rfind(prefix, 0) == 0) return lines;
  }
}

std::set<std::string> Engine::legal(const std::string& position) {
  std::set<std::string> out;
  for (const std::string& m : legalFull(position)) out.insert(m.substr(0, 4));
  return out;
}

std::vector<std::string> Engine::legalFull(const std::string& position) {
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

std::map<std::string, std::uint64_t> Engine::divide(const std::string& position, int depth) {
  send(position);
  send("go perft " + std::to_string(depth));
  std::map<std::string, std::uint64_t> out;
  const auto lines = readUntil("Nodes searched");
  if (!lines) throw std::runtime_error("no answer to perft");
  for (const std::string& l : *lines) {
    const auto colon = l.find(':');
    if (colon == 4 || colon == 5) out[l.substr(0, colon)] = std::stoull(l.substr(colon + 1));
  }
  return out;
}

std::pair<std::string, bool> Engine::board(const std::string& position) {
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

std::string Engine::bestmove(const std::string& position, int depth) {
  send(position);
  send("go depth " + std::to_string(depth));
  const auto lines = readUntil("bestmove");
  if (!lines) throw std::runtime_error("no bestmove");
  std::istringstream in(lines->back());
  std::string word, move;
  in >> word >> move;
  return move;
}

namespace {
std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '\t') o += "\\t";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else o += c;
  }
  return o;
}
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      out.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      out.back() += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      out.back() += c;
    }
  }
  return out;
}
ChessJs::Status statusFrom(const std::vector<std::string>& f, std::size_t at) {
  ChessJs::Status s;
  s.mate = f.at(at) == "1";
  s.stalemate = f.at(at + 1) == "1";
  s.insufficient = f.at(at + 2) == "1";
  s.check = f.at(at + 3) == "1";
  return s;
}
}  // namespace

std::string joined(const std::vector<std::string>& words, char sep) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

ChessJs::ChessJs() {
  std::string node;
  for (const char* p : {"/usr/bin/node", "/usr/bin/nodejs", "/usr/local/bin/node"})
    if (access(p, X_OK) == 0) {
      node = p;
      break;
    }
  if (node.empty()) {
    why_ = "node is needed: scripts/install-deps.sh installs it";
    return;
  }
  p_ = std::make_unique<ChildProcess>(std::vector<std::string>{node, PP_CHESSJS_DIR "/reference.js"});
  const auto hello = p_->readLine();
  ok_ = hello && *hello == "ready";
  if (!ok_) why_ = hello ? fields(*hello).back() : "node did not start the chess.js helper";
}

std::vector<std::string> ChessJs::ask(const std::vector<std::string>& f) {
  std::string line;
  for (const auto& x : f) line += (line.empty() ? "" : "\t") + esc(x);
  if (!p_ || !p_->sendLine(line)) throw std::runtime_error("chess.js helper is gone");
  const auto reply = p_->readLine();
  if (!reply) throw std::runtime_error("no answer from chess.js to " + f.front());
  auto out = fields(*reply);
  if (out.front() != "ok") throw std::runtime_error("chess.js: " + out.back());
  return out;
}

ChessJs::Status ChessJs::status(const std::string& fen) {
  // chess.js wants all six fields.
  std::size_t spaces = 0;
  for (char c : fen) spaces += c == ' ';
  return statusFrom(ask({"status", spaces >= 5 ? fen : fen + " 0 1"}), 1);
}

ChessJs::Played ChessJs::play(const std::vector<std::string>& moves, const std::string& fen) {
  const auto f = ask({"play", joined(moves), fen});
  Played p;
  p.fen = f.at(1);
  p.seen = std::stoi(f.at(2));
  p.threefold = f.at(3) == "1";
  p.halfmoves = std::stoi(f.at(4));
  p.status = statusFrom(f, 5);
  return p;
}

std::string ChessJs::writePgn(const std::vector<std::string>& moves, const std::string& white,
                              const std::string& black) {
  return ask({"writepgn", joined(moves), white, black}).at(1);
}

ChessJs::Read ChessJs::readPgn(const std::string& pgn) {
  Read r;
  try {
    const auto f = ask({"readpgn", pgn});
    r.fen = f.at(1);
    std::istringstream in(f.at(2));
    for (std::string m; in >> m;) r.moves.push_back(m);
  } catch (const std::runtime_error& e) {
    r.error = e.what();
  }
  return r;
}

double ChessJs::replayNanos(const std::vector<std::string>& moves, int n) {
  return std::stod(ask({"benchreplay", joined(moves), std::to_string(n)}).at(1));
}

double ChessJs::exportNanos(const std::vector<std::string>& moves, int n) {
  return std::stod(ask({"benchexport", joined(moves), std::to_string(n)}).at(1));
}

double ChessJs::importNanos(const std::string& pgn, int n) {
  return std::stod(ask({"benchimport", pgn, std::to_string(n)}).at(1));
}

}  // namespace pp::game::test
