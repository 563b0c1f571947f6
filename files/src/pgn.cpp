#include "pp/files/pgn.h"
#include "pp/platform/text.h"

#include <cctype>
#include <ctime>
#include <optional>

#include "pp/files/clock_text.h"
#include "pp/files/game_text.h"
#include "pp/game/notation.h"
#include "pp/game/rules.h"

namespace pp::files {

using game::Art;

namespace {

// Export lines stay under 80 characters.
constexpr std::size_t kLineMax = 79;

std::string tagValue(std::string_view v) {
  std::string o;
  for (char c : v) {
    if (c == '\\' || c == '"') o += '\\';
    o += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return o;
}

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  char b[16] = "????.??.??";
  if (localtime_r(&t, &tm)) std::strftime(b, sizeof b, "%Y.%m.%d", &tm);
  return b;
}

// "h:mm:ss" of a clock caption; nullopt when it is no time.
std::optional<std::string> clk(const std::string& caption) {
  const auto secs = parseClockText(caption);
  if (!secs) return std::nullopt;
  const int h = *secs / 3600, m = *secs / 60 % 60, s = *secs % 60;
  char b[32];
  std::snprintf(b, sizeof b, "%d:%02d:%02d", h, m, s);
  return std::string(b);
}

}  // namespace

std::string resultToken(const game::Partiestand& p) {
  if (p.ende == game::Ende::Schachmatt) return p.weissGewinnt ? "1-0" : "0-1";
  return p.vorbei() ? "1/2-1/2" : "*";
}

namespace {

// The export of a game played by the rules: the roster, the moves in SAN,
// each side's clock after its last move, the result from the game's state.
PgnExport exportGame(const game::Game& g, const std::string& clockWhite, const std::string& clockBlack,
                     const PgnTags& tags) {
  PgnExport out;
  const std::string result = resultToken(g.state());
  std::string& t = out.text;
  auto tag = [&](const char* name, std::string_view value) {
    t += '[';
    t += name;
    t += " \"" + tagValue(value) + "\"]\n";
  };
  tag("Event", tags.event);
  tag("Site", tags.site);
  tag("Date", tags.date.empty() ? today() : tags.date);
  tag("Round", tags.round);
  // An unknown name is "?" in PGN.
  tag("White", tags.white.empty() ? "?" : tags.white);
  tag("Black", tags.black.empty() ? "?" : tags.black);
  tag("Result", result);
  t += '\n';

  std::string line;
  auto put = [&](const std::string& token) {
    if (!line.empty() && line.size() + 1 + token.size() > kLineMax) {
      t += line + '\n';
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += token;
  };
  const std::size_t n = g.moves().size();
  bool numberNeeded = true;
  for (std::size_t i = 0; i < n; ++i) {
    const bool w = i % 2 == 0;
    if (w || numberNeeded) put(std::to_string(i / 2 + 1) + (w ? "." : "..."));
    put(game::sanOf(g.positionAt(i), g.moves()[i]));
    numberNeeded = false;
    // Each side's clock after its last move.
    if (i + 2 >= n) {
      if (auto c = clk(w ? clockWhite : clockBlack)) {
        put("{[%clk " + *c + "]}");
        numberNeeded = true;
      }
    }
  }
  put(result);
  t += line + '\n';
  return out;
}

}  // namespace

PgnExport pgnExport(const std::vector<std::string>& white, const std::vector<std::string>& black,
                    const std::string& clockWhite, const std::string& clockBlack, const PgnTags& tags) {
  game::Game g;
  std::size_t refusedAt = 0;
  const std::vector<std::string> lines = playingOrder(white, black);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The entries' squares as written: a square off the board is no move.
    const auto raw = readMoveLine(lines[i]);
    const bool onBoard = raw && raw->fromFile >= 'A' && raw->fromFile <= 'H' && raw->fromRank >= '1' &&
                         raw->fromRank <= '8' && raw->toFile >= 'A' && raw->toFile <= 'H' && raw->toRank >= '1' &&
                         raw->toRank <= '8';
    // Moves made after an automatic draw (with move checking off) are written as they are.
    if (!onBoard || !g.playIgnoringEnd(recordedMove(g.position(), *moveOfLine(lines[i]))).accepted()) {
      refusedAt = i + 1;
      break;
    }
  }
  PgnExport out = exportGame(g, clockWhite, clockBlack, tags);
  out.refusedAt = refusedAt;
  return out;
}

PgnExport pgnOfGameFile(const std::string& bytes, const PgnTags& tags) {
  return pgnOfGame(playGameFile(bytes), tags);
}

PgnExport pgnOfGame(const PlayedGameFile& f, const PgnTags& tags) {
  const std::string zero = formatClockText(0);
  return exportGame(f.game, f.lines.clockWhite.value_or(zero), f.lines.clockBlack.value_or(zero), tags);
}

// --- reading -----------------------------------------------------------------

namespace {

struct RawGame {
  bool fen = false;
  std::string white, black;
  std::vector<std::string> sans;
  std::optional<int> clock[2];  // seconds, White and Black
  bool tooLong = false;
};

bool symbolChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '+' || c == '#' || c == '=' || c == ':' || c == '-' || c == '/' ||
         c == '!' || c == '?';
}

// Seconds of "h:mm:ss" (a fraction after the seconds is dropped).
std::optional<int> clockSeconds(std::string_view v) {
  long parts[3] = {0, 0, 0};
  int n = 0;
  std::size_t i = 0;
  for (; n < 3; ++n) {
    std::uint64_t x = 0;
    const std::size_t digits = readDigits(v, i, x, 999999);
    if (digits == 0 || digits > 6) return std::nullopt;
    parts[n] = static_cast<long>(x);
    if (n < 2) {
      if (i >= v.size() || v[i] != ':') return std::nullopt;
      ++i;
    }
  }
  if (parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return static_cast<int>(parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {
    if (b_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
  }

  // The next game, nullopt at the end; a syntax error sets error/line.
  std::optional<RawGame> next() {
    RawGame g;
    bool started = false, moves = false;
    int depth = 0;
    while (i_ < b_.size()) {
      const unsigned char c = static_cast<unsigned char>(b_[i_]);
      if (c == '\n') {
        ++line_;
        ++i_;
        continue;
      }
      if (c == '%' && (i_ == 0 || b_[i_ - 1] == '\n')) {  // escape line
        skipLine();
        continue;
      }
      if (std::isspace(c) || c == 0x1A) {
        ++i_;
        continue;
      }
      if (c == '[') {
        if (moves && depth == 0) return g;  // the next game's tags
        if (!tag(g)) return std::nullopt;
        started = true;
        continue;
      }
      if (c == '{') {
        const std::size_t e = b_.find('}', i_);
        if (e == std::string_view::npos) return fail();
        const std::string_view body = b_.substr(i_ + 1, e - i_ - 1);
        for (char ch : body) line_ += ch == '\n';
        if (depth == 0) clockComment(g, body);
        i_ = e + 1;
        started = true;
        continue;
      }
      if (c == ';') {
        skipLine();
        continue;
      }
      if (c == '(') {
        ++depth;
        ++i_;
        continue;
      }
      if (c == ')') {
        if (depth == 0) return fail();
        --depth;
        ++i_;
        continue;
      }
      if (c == '.' || c == '*') {
        ++i_;
        if (c == '*' && depth == 0) return g;
        started = true;
        continue;
      }
      if (c == '$') {
        ++i_;
        while (i_ < b_.size() && std::isdigit(static_cast<unsigned char>(b_[i_]))) ++i_;
        continue;
      }
      if (!symbolChar(c)) return fail();
      std::size_t e = i_;
      while (e < b_.size() && symbolChar(static_cast<unsigned char>(b_[e]))) ++e;
      const std::string_view sym = b_.substr(i_, e - i_);
      i_ = e;
      started = true;
      if (depth > 0) continue;
      if (sym == "1-0" || sym == "0-1" || sym == "1/2-1/2") return g;
      bool digits = true;
      for (char ch : sym) digits = digits && std::isdigit(static_cast<unsigned char>(ch));
      if (digits) continue;  // a move number
      moves = true;
      if (g.sans.size() >= kMaxPgnHalfMoves) {
        g.tooLong = true;
        continue;
      }
      g.sans.emplace_back(sym.substr(0, 32));
    }
    if (depth != 0) return fail();
    if (!started) return std::nullopt;
    return g;
  }

  bool failed() const { return failed_; }
  int line() const { return line_; }

 private:
  std::optional<RawGame> fail() {
    failed_ = true;
    return std::nullopt;
  }
  void skipLine() {
    const std::size_t e = b_.find('\n', i_);
    i_ = e == std::string_view::npos ? b_.size() : e;
  }
  bool tag(RawGame& g) {
    ++i_;
    while (i_ < b_.size() && (b_[i_] == ' ' || b_[i_] == '\t')) ++i_;
    std::size_t e = i_;
    while (e < b_.size() && (std::isalnum(static_cast<unsigned char>(b_[e])) || b_[e] == '_')) ++e;
    const std::string name(b_.substr(i_, e - i_));
    i_ = e;
    while (i_ < b_.size() && (b_[i_] == ' ' || b_[i_] == '\t')) ++i_;
    if (name.empty() || i_ >= b_.size() || b_[i_] != '"') return fail(), false;
    ++i_;
    std::string value;
    for (;; ++i_) {
      if (i_ >= b_.size() || b_[i_] == '\n') return fail(), false;
      if (b_[i_] == '\\' && i_ + 1 < b_.size()) {
        ++i_;
      } else if (b_[i_] == '"') {
        break;
      }
      if (value.size() < 255) value += b_[i_];
    }
    ++i_;
    while (i_ < b_.size() && (b_[i_] == ' ' || b_[i_] == '\t')) ++i_;
    if (i_ >= b_.size() || b_[i_] != ']') return fail(), false;
    ++i_;
    if (name == "FEN") g.fen = true;
    if (name == "White") g.white = value;
    if (name == "Black") g.black = value;
    return true;
  }
  void clockComment(RawGame& g, std::string_view body) {
    const std::size_t p = body.find("[%clk");
    if (p == std::string_view::npos || g.sans.empty()) return;
    std::size_t v = p + 5;
    while (v < body.size() && body[v] == ' ') ++v;
    if (auto secs = clockSeconds(body.substr(v))) g.clock[(g.sans.size() - 1) % 2] = *secs;
  }

  std::string_view b_;
  std::size_t i_ = 0;
  int line_ = 1;
  bool failed_ = false;
};

PgnFehler fehlerOf(game::SanFehler f) {
  switch (f) {
    case game::SanFehler::Keiner: return PgnFehler::Keiner;
    case game::SanFehler::Unlesbar: return PgnFehler::Unlesbar;
    case game::SanFehler::Illegal: return PgnFehler::Illegal;
    case game::SanFehler::Mehrdeutig: return PgnFehler::Mehrdeutig;
  }
  return PgnFehler::Unlesbar;
}

}  // namespace

namespace {
PgnImport& importGame(const RawGame& g, PgnImport& out);
}  // namespace

PgnImport pgnImport(std::string_view bytes, std::size_t partie) {
  PgnImport out;
  if (bytes.size() > kMaxPgnSize) {
    out.fehler = PgnFehler::ZuGross;
    return out;
  }
  Reader reader(bytes);
  std::optional<RawGame> g;
  while (out.partien < partie) {
    g = reader.next();
    if (!g) break;
    ++out.partien;
  }
  if (reader.failed()) {
    out.fehler = PgnFehler::Syntax;
    out.zeile = reader.line();
    return out;
  }
  if (!g || out.partien < partie || partie == 0) {
    while (reader.next()) ++out.partien;  // how many there are, for the message
    out.fehler = reader.failed() ? PgnFehler::Syntax : PgnFehler::KeinePartie;
    out.zeile = reader.line();
    return out;
  }
  return importGame(*g, out);
}

std::vector<PgnImport> pgnImportAll(std::string_view bytes) {
  std::vector<PgnImport> out;
  if (bytes.size() > kMaxPgnSize) {
    out.emplace_back().fehler = PgnFehler::ZuGross;
    return out;
  }
  Reader reader(bytes);
  while (auto g = reader.next()) {
    PgnImport& p = out.emplace_back();
    p.partien = out.size();
    importGame(*g, p);
  }
  if (reader.failed()) {
    PgnImport& p = out.emplace_back();
    p.fehler = PgnFehler::Syntax;
    p.zeile = reader.line();
  }
  return out;
}

namespace {

PgnImport& importGame(const RawGame& raw, PgnImport& out) {
  const RawGame* g = &raw;
  out.white = g->white;
  out.black = g->black;
  if (g->fen) {
    out.fehler = PgnFehler::FenStellung;
    return out;
  }
  if (g->tooLong) {
    out.fehler = PgnFehler::ZuLang;
    return out;
  }

  // Played by the rules, so the game file is the one the window would save
  // after the same moves.
  game::Game board;
  for (std::size_t i = 0; i < g->sans.size(); ++i) {
    const std::string& san = g->sans[i];
    const game::SanZug z = game::parseSan(board.position(), san);
    const bool played = z.fehler == game::SanFehler::Keiner && board.play(z.zug).accepted();
    if (!played) {
      out.fehler = z.fehler == game::SanFehler::Keiner ? PgnFehler::Illegal : fehlerOf(z.fehler);
      out.zugnummer = static_cast<int>(i / 2 + 1);
      out.weiss = i % 2 == 0;
      out.zug = san;
      return out;
    }
  }
  if (g->clock[0]) board.setSeconds(true, *g->clock[0]);
  if (g->clock[1]) board.setSeconds(false, *g->clock[1]);
  out.kvz = gameFileBytes(board, false);
  return out;
}

}  // namespace

}  // namespace pp::files
