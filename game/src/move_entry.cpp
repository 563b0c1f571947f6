#include "pp/game/move_entry.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "pp/game/notation.h"
#include "pp/platform/text.h"

namespace pp::game {
namespace {

// What an entry says about the move it names; unset parts fit any move.
struct Muster {
  std::uint8_t arten = 0;  // bit per Art; 0: any
  int vonX = 0, vonY = 0;
  Square nach{};
  bool schlag = false;      // a capture mark was typed
  bool bauerLinie = false;  // SAN pawn move without a file: it stays on its file
  std::optional<Art> figur;  // promotion piece typed
};

std::uint8_t bit(Art a) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a)); }

struct Letter {
  Art art;
  bool deutsch;
};

// A piece letter where a piece may stand: upper case, or lower case where it
// cannot be read as a file ("b" and "d" are files).
std::optional<Letter> pieceLetter(char c) {
  switch (c) {
    case 'K': case 'k': return Letter{Art::Koenig, false};
    case 'Q': case 'q': return Letter{Art::Dame, false};
    case 'R': case 'r': return Letter{Art::Turm, false};
    case 'B': return Letter{Art::Laeufer, false};
    case 'N': case 'n': return Letter{Art::Springer, false};
    case 'D': return Letter{Art::Dame, true};
    case 'T': case 't': return Letter{Art::Turm, true};
    case 'L': case 'l': return Letter{Art::Laeufer, true};
    case 'S': case 's': return Letter{Art::Springer, true};
  }
  return std::nullopt;
}

// A promotion piece: any case, since nothing else may follow a square.
std::optional<Letter> promotionLetter(char c) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (u == 'K') return std::nullopt;
  return pieceLetter(u);
}

bool isFile(char c) { return (c >= 'a' && c <= 'h') || (c >= 'A' && c <= 'H'); }
bool isRank(char c) { return c >= '1' && c <= '8'; }
int fileOf(char c) { return std::tolower(static_cast<unsigned char>(c)) - 'a' + 1; }
bool isSquare(std::string_view t, std::size_t i) { return i + 1 < t.size() && isFile(t[i]) && isRank(t[i + 1]); }
Square squareAt(std::string_view t, std::size_t i) { return {fileOf(t[i]), t[i + 1] - '0'}; }

// The kind of the side to move's piece on sq.
std::optional<Art> kindOn(const Stellung& s, Square sq) {
  for (Art a : kArten)
    for (const Figur& f : s.liste(a, s.WeissAmZug))
      if (!f.parked() && f.isOn(sq.x, sq.y)) return a;
  return std::nullopt;
}

bool isCapture(const Stellung& s, Move m, std::optional<Art> kind) {
  if (kind == Art::Bauer && m.from.x != m.to.x) return true;
  Stellung probe = s;  // the position test marks what it saw
  const int h = checkpoition(probe, m.to.x + 0.5, m.to.y + 0.5);
  return h == (s.WeissAmZug ? 2 : 1);
}

bool reachesLastRow(const Stellung& s, Move m, std::optional<Art> kind) {
  return kind == Art::Bauer && m.to.y == (s.WeissAmZug ? 8 : 1);
}

std::string compact(std::string_view text) {
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  return t;
}

// The entry without what need not be typed: marks at its end and "e.p.".
std::string cleaned(std::string_view text) {
  std::string t = compact(text);
  for (bool again = true; again && !t.empty();) {
    again = false;
    const char last = t.back();
    if (last == '+' || last == '#' || last == '!' || last == '?') {
      t.pop_back();
      again = true;
    }
    const std::string lower = asciiLower(t);
    for (std::string_view ep : {"e.p.", "ep"}) {
      if (lower.size() > ep.size() + 1 && lower.ends_with(ep) && isRank(t[t.size() - ep.size() - 1])) {
        t.resize(t.size() - ep.size());
        again = true;
        break;
      }
    }
  }
  return t;
}

struct Reading {
  std::vector<Muster> muster;
  bool deutsch = false;
};

// Cuts a promotion piece off the end ("=Q", "Q", "=d" after a rank).
std::optional<Letter> cutPromotion(std::string_view& t) {
  if (t.size() < 3) return std::nullopt;
  auto p = promotionLetter(t.back());
  if (!p) return std::nullopt;
  const char before = t[t.size() - 2];
  if (before == '=') {
    t.remove_suffix(2);
    return p;
  }
  if (isRank(before)) {
    t.remove_suffix(1);
    return p;
  }
  return std::nullopt;
}

void castling(std::string_view t, const Stellung& s, Reading& r) {
  std::string u;
  for (char c : t) u += c == '0' || c == 'o' ? 'O' : c;
  std::erase(u, '-');
  if (u != "OO" && u != "OOO") return;
  const int home = s.WeissAmZug ? 1 : 8;
  Muster m;
  m.arten = bit(Art::Koenig);
  m.vonX = 5;
  m.vonY = home;
  m.nach = {u.size() == 2 ? 7 : 3, home};
  r.muster.push_back(m);
}

// square [- x :] square from t[i], the piece given or not.
void coordinatesFrom(std::string_view t, std::size_t i, std::uint8_t arten, bool deutsch, std::optional<Letter> promo,
                     Reading& r) {
  if (!isSquare(t, i)) return;
  const Square from = squareAt(t, i);
  i += 2;
  bool schlag = false;
  if (i < t.size() && (t[i] == '-' || t[i] == 'x' || t[i] == 'X' || t[i] == ':')) {
    schlag = t[i] != '-';
    ++i;
  }
  if (!isSquare(t, i) || i + 2 != t.size()) return;
  Muster m;
  m.arten = arten;
  m.vonX = from.x;
  m.vonY = from.y;
  m.nach = squareAt(t, i);
  m.schlag = schlag;
  if (promo) m.figur = promo->art;
  r.muster.push_back(m);
  r.deutsch = r.deutsch || deutsch || (promo && promo->deutsch);
}

// [letter] square [- x :] square
void coordinates(std::string_view t, std::optional<Letter> promo, Reading& r) {
  coordinatesFrom(t, 0, 0, false, promo, r);
  if (t.empty()) return;
  // The move list writes "B" for a pawn; in SAN it is a bishop.
  if (t[0] == 'B') {
    coordinatesFrom(t, 1, bit(Art::Bauer) | bit(Art::Laeufer), false, promo, r);
  } else if (t[0] == 'P' || t[0] == 'p') {
    coordinatesFrom(t, 1, bit(Art::Bauer), false, promo, r);
  } else if (auto l = pieceLetter(t[0])) {
    coordinatesFrom(t, 1, bit(l->art), l->deutsch, promo, r);
  }
}

// SAN: letter [file][rank][x] square, or a pawn's [file x] square.
void san(std::string_view t, std::optional<Letter> promo, Reading& r) {
  if (t.size() < 2 || !isSquare(t, t.size() - 2)) return;
  Muster m;
  m.nach = squareAt(t, t.size() - 2);
  if (promo) m.figur = promo->art;
  std::string_view head = t.substr(0, t.size() - 2);
  if (!head.empty() && (head.back() == 'x' || head.back() == 'X' || head.back() == ':')) {
    m.schlag = true;
    head.remove_suffix(1);
  }
  bool deutsch = promo && promo->deutsch;
  if (!head.empty() && pieceLetter(head[0])) {
    const Letter l = *pieceLetter(head[0]);
    m.arten = bit(l.art);
    deutsch = deutsch || l.deutsch;
    head.remove_prefix(1);
    if (!head.empty() && head[0] >= 'a' && head[0] <= 'h') {
      m.vonX = fileOf(head[0]);
      head.remove_prefix(1);
    }
    if (!head.empty() && isRank(head[0])) {
      m.vonY = head[0] - '0';
      head.remove_prefix(1);
    }
    if (!head.empty()) return;
  } else {
    m.arten = bit(Art::Bauer);
    if (head.empty()) {
      if (m.schlag) return;
      m.bauerLinie = true;
    } else if (head.size() == 1 && isFile(head[0])) {
      m.vonX = fileOf(head[0]);
      if (m.vonX == m.nach.x) return;
    } else {
      return;
    }
  }
  r.muster.push_back(m);
  r.deutsch = r.deutsch || deutsch;
}

bool fits(const Stellung& s, const Muster& p, Move m, std::optional<Art> kind) {
  if (m.to != p.nach) return false;
  if (!kind) return false;
  if (p.arten && !(p.arten & bit(*kind))) return false;
  if (p.vonX && m.from.x != p.vonX) return false;
  if (p.vonY && m.from.y != p.vonY) return false;
  if (p.bauerLinie && m.from.x != m.to.x) return false;
  if (p.schlag && !isCapture(s, m, kind)) return false;
  if (p.figur && !reachesLastRow(s, m, kind)) return false;
  return true;
}

// The position after an accepted move, the promotion piece on its square.
Stellung after(const Stellung& s, Move m, std::optional<Art> figur) {
  GameState g;
  static_cast<Stellung&>(g) = s;
  g.VonX = m.from.x;
  g.VonY = m.from.y;
  g.NachX = g.NachY = -1;
  const TargetResult r = targetClickUnjudged(g, m.to.x, m.to.y, false);
  if (r.promotionStarted && figur) {
    for (const Umwandlungsfigur& u : kUmwandlungsfiguren) {
      if (u.art == *figur) break;
      promotionTick(g);
    }
  }
  return g;
}

char germanLetter(char english) {
  switch (english) {
    case 'Q': return 'D';
    case 'R': return 'T';
    case 'B': return 'L';
    case 'N': return 'S';
  }
  return english;
}

bool hasGermanLetter(std::string_view t) {
  // Only where a piece letter can stand: first, or after "=".
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool piecePlace = i == 0 || t[i - 1] == '=' || (i > 0 && isRank(t[i - 1]));
    if (piecePlace && (t[i] == 'D' || t[i] == 'T' || t[i] == 'L' || t[i] == 'S')) return true;
  }
  return false;
}

}  // namespace

std::string sanIn(const Stellung& s, Move m, Buchstaben b, std::optional<Art> figur) {
  std::string t = sanOf(s, after(s, m, figur), m);
  // SAN's files are lower case and castling is "O": every upper-case letter
  // but the king's is a piece.
  if (b == Buchstaben::Deutsch)
    for (char& c : t) c = germanLetter(c);
  return t;
}

Zugeingabe readMoveEntry(const Stellung& s, std::string_view text, bool zugpruefen) {
  Zugeingabe out;
  const std::string t = cleaned(text);
  if (t.empty()) return out;
  Reading r;
  castling(t, s, r);
  {
    std::string_view rest = t;
    const std::optional<Letter> promo = cutPromotion(rest);
    coordinates(rest, promo, r);
    san(rest, promo, r);
  }
  out.buchstaben = r.deutsch ? Buchstaben::Deutsch : Buchstaben::Englisch;
  if (r.muster.empty()) {
    out.fehler = EingabeFehler::Unverstanden;
    return out;
  }
  std::vector<Move> found;
  std::optional<Art> figur;
  for (Move m : acceptedMoves(s, zugpruefen)) {
    const std::optional<Art> kind = kindOn(s, m.from);
    for (const Muster& p : r.muster) {
      if (!fits(s, p, m, kind)) continue;
      if (std::find(found.begin(), found.end(), m) == found.end()) {
        found.push_back(m);
        figur = p.figur;
      }
      break;
    }
  }
  if (found.empty()) {
    out.fehler = EingabeFehler::Illegal;
    if (zugpruefen && s.Stand.vorbei()) {
      out.grund = Ablehnung::abPartieVorbei;
    } else {
      for (const Muster& p : r.muster)
        if (p.vonX && p.vonY) {
          out.grund = ablehnungsgrund(s, {p.vonX, p.vonY}, p.nach, zugpruefen);
          break;
        }
    }
    return out;
  }
  if (found.size() > 1) {
    out.fehler = EingabeFehler::Mehrdeutig;
    out.kandidaten = std::move(found);
    return out;
  }
  out.fehler = EingabeFehler::Keiner;
  out.zug = found.front();
  out.umwandlung = reachesLastRow(s, out.zug, kindOn(s, out.zug.from));
  if (out.umwandlung) out.figur = figur;
  return out;
}

Vervollstaendigung completeMoveEntry(const Stellung& s, std::string_view prefix, bool zugpruefen) {
  Vervollstaendigung out;
  const std::string typed = compact(prefix);
  if (typed.empty()) return out;
  const bool zero = typed.find('0') != std::string::npos;
  std::string sanPrefix = typed;
  for (char& c : sanPrefix)
    if (c == '0') c = 'O';
  const std::string lowerPrefix = asciiLower(typed);
  const Buchstaben first = hasGermanLetter(typed) ? Buchstaben::Deutsch : Buchstaben::Englisch;
  const Buchstaben second = first == Buchstaben::Deutsch ? Buchstaben::Englisch : Buchstaben::Deutsch;

  std::string only;
  for (Move m : acceptedMoves(s, zugpruefen)) {
    const std::optional<Art> kind = kindOn(s, m.from);
    std::vector<std::optional<Art>> pieces{std::nullopt};
    if (reachesLastRow(s, m, kind)) {
      pieces.clear();
      for (const Umwandlungsfigur& u : kUmwandlungsfiguren) pieces.push_back(u.art);
    }
    for (const std::optional<Art>& figur : pieces) {
      std::string hit;
      for (Buchstaben b : {first, second}) {
        const std::string sanText = sanIn(s, m, b, figur);
        if (sanText.starts_with(sanPrefix)) {
          hit = sanText;
          if (zero)
            for (char& c : hit)
              if (c == 'O') c = '0';
          break;
        }
      }
      if (hit.empty()) {
        const std::string from = squareText(m.from.x, m.from.y), to = squareText(m.to.x, m.to.y);
        std::string promo;
        if (figur) {
          const char e = englishLetter(*figur);
          promo = std::string(1, static_cast<char>(std::tolower(first == Buchstaben::Deutsch ? germanLetter(e) : e)));
        }
        for (const std::string& c : {from + to + promo, from + "-" + to + promo}) {
          const std::string lower = asciiLower(c);
          if (lower.starts_with(lowerPrefix)) {
            hit = lower;
            break;
          }
        }
      }
      if (hit.empty()) continue;
      out.moves.push_back(hit);
      only = hit;
    }
  }
  if (out.moves.size() == 1) out.text = typed + only.substr(typed.size());
  return out;
}

}  // namespace pp::game
