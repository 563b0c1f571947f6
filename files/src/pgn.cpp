#include "pp/files/pgn.h"

#include <cctype>
#include <ctime>
#include <optional>

#include "pp/files/clock_text.h"
#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/game/notation.h"
#include "pp/game/rules.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"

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

int candidateIndex(char letter) {
  for (std::size_t k = 0; k < game::kUmwandlungsfiguren.size(); ++k)
    if (game::letter(game::kUmwandlungsfiguren[k].art) == letter) return static_cast<int>(k);
  return 0;
}

}  // namespace

std::string resultToken(const game::Partiestand& p) {
  if (p.ende == game::Ende::Schachmatt) return p.weissGewinnt ? "1-0" : "0-1";
  return p.vorbei() ? "1/2-1/2" : "*";
}

PgnExport pgnExport(const std::vector<std::string>& white, const std::vector<std::string>& black,
                    const std::string& clockWhite, const std::string& clockBlack, const PgnTags& tags) {
  PgnExport out;
  game::GameState s;
  game::setUpStartPosition(s);
  s.WeissAmZug = true;
  std::vector<std::string> sans;
  const std::vector<std::string> lines = playingOrder(white, black);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto m = readMoveLine(lines[i]);
    const game::Stellung before = s;
    game::Move mv{};
    bool ok = false;
    if (m) {
      mv = {{m->fromFile - 'A' + 1, m->fromRank - '0'}, {m->toFile - 'A' + 1, m->toRank - '0'}};
      ok = mv.from.x >= 1 && mv.from.x <= 8 && mv.from.y >= 1 && mv.from.y <= 8 && mv.to.x >= 1 &&
           mv.to.x <= 8 && mv.to.y >= 1 && mv.to.y <= 8;
    }
    game::TargetResult r;
    if (ok) {
      s.VonX = mv.from.x;
      s.VonY = mv.from.y;
      r = game::targetClickUnjudged(s, mv.to.x, mv.to.y, true);
      ok = r.moved && !r.ownKingAttacked;
    }
    if (!ok) {
      // The state as it was before the refused move decides the result.
      static_cast<game::Stellung&>(s) = before;
      out.refusedAt = i + 1;
      break;
    }
    if (r.promotionStarted) {
      for (int k = candidateIndex(m->promotion); k > 0; --k) game::promotionTick(s);
    }
    s.VonX = s.VonY = s.NachX = s.NachY = -1;
    sans.push_back(game::sanOf(before, s, mv));
  }

  // Judged once, for the moves as the record has them.
  s.Stand = game::partiestand(s);
  const std::string result = resultToken(s.Stand);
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
  const std::size_t n = sans.size();
  bool numberNeeded = true;
  for (std::size_t i = 0; i < n; ++i) {
    const bool w = i % 2 == 0;
    if (w || numberNeeded) put(std::to_string(i / 2 + 1) + (w ? "." : "..."));
    put(sans[i]);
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

PgnExport pgnOfGameFile(const std::string& bytes, const PgnTags& tags) {
  HeadlessGame h;
  h.files.replay(bytes, true);
  const auto& s = h.game.state();
  return pgnExport(s.ListBox1.items, s.ListBox2.items, h.game.Label5.caption, h.game.Label6.caption, tags);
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
    if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
    long x = 0;
    for (int d = 0; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && d < 6; ++i, ++d)
      x = x * 10 + (v[i] - '0');
    parts[n] = x;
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

  // Played as a player would have played it, so the game file is the one
  // the window would save.
  HeadlessGame h;
  game::SchachGame& board = h.game;
  GameFiles& files = h.files;
  for (std::size_t i = 0; i < g->sans.size(); ++i) {
    const std::string& san = g->sans[i];
    const game::SanZug z = game::parseSan(board.state(), san);
    if (z.fehler != game::SanFehler::Keiner) {
      out.fehler = fehlerOf(z.fehler);
      out.zugnummer = static_cast<int>(i / 2 + 1);
      out.weiss = i % 2 == 0;
      out.zug = san;
      return out;
    }
    std::string line = "  " + game::squareText(z.zug.from.x, z.zug.from.y) + " - " +
                       game::squareText(z.zug.to.x, z.zug.to.y);
    if (z.umwandlung && z.figur != Art::Dame) line += std::string("=") + game::letter(z.figur);
    if (!files.playLine(line)) {
      out.fehler = PgnFehler::Illegal;
      out.zugnummer = static_cast<int>(i / 2 + 1);
      out.weiss = i % 2 == 0;
      out.zug = san;
      return out;
    }
  }
  if (board.Timer1.enabled()) board.Button3Click();
  if (g->clock[0]) board.Label5.caption = formatClockText(*g->clock[0]);
  if (g->clock[1]) board.Label6.caption = formatClockText(*g->clock[1]);
  board.CheckBox1.setChecked(false);
  out.kvz = files.fileBytes();
  return out;
}

}  // namespace pp::files
