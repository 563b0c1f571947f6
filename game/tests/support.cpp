#include "support.h"

#include "pp/game/Notation.h"

#include <cctype>
#include <stdexcept>

namespace pp::game::test {

Square sq(std::string_view n) {
  if (n.size() < 2) throw std::invalid_argument("square");
  return {std::tolower(static_cast<unsigned char>(n[0])) - 'a' + 1, n[1] - '0'};
}

std::string uci(const Move& m) {
  std::string t;
  t += static_cast<char>('a' + m.from.x - 1);
  t += static_cast<char>('0' + m.from.y);
  t += static_cast<char>('a' + m.to.x - 1);
  t += static_cast<char>('0' + m.to.y);
  return t;
}

namespace {
bool kindOf(char c, Art& a) { return artOfEnglishLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(c))), a); }
char fenLetter(Art a) { return static_cast<char>(std::tolower(static_cast<unsigned char>(englishLetter(a)))); }
}  // namespace

void placeFen(GameState& s, std::string_view fen) {
  setUpStartPosition(s);
  for (Art a : {Art::Bauer, Art::Laeufer, Art::Springer, Art::Turm, Art::Dame, Art::Koenig})
    for (bool w : {true, false}) s.liste(a, w).clear();
  std::size_t i = 0;
  int x = 1, y = 8;
  for (; i < fen.size() && fen[i] != ' '; ++i) {
    const char c = fen[i];
    Art a{};
    if (c == '/') {
      --y;
      x = 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      x += c - '0';
    } else if (kindOf(c, a)) {
      s.liste(a, std::isupper(static_cast<unsigned char>(c)) != 0).add(x + 0.5, y + 0.5);
      ++x;
    }
  }
  for (bool w : {true, false})
    while (s.liste(Art::Bauer, w).size() < 8) s.liste(Art::Bauer, w).add(ParkX, ParkY);
  auto field = [&](int n) {
    std::size_t p = 0;
    for (int k = 0; k < n && p != std::string_view::npos; ++k) {
      p = fen.find(' ', p);
      if (p != std::string_view::npos) ++p;
    }
    if (p == std::string_view::npos || p >= fen.size()) return std::string_view{};
    const std::size_t e = fen.find(' ', p);
    return fen.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
  };
  s.WeissAmZug = field(1) != "b";
  const std::string_view castling = field(2);
  auto has = [&](char c) { return castling.find(c) != std::string_view::npos; };
  s.Beruehrt = 0;
  if (!has('K') && !has('Q')) s.Beruehrt |= squareBit(5, 1);
  if (!has('K')) s.Beruehrt |= squareBit(8, 1);
  if (!has('Q')) s.Beruehrt |= squareBit(1, 1);
  if (!has('k') && !has('q')) s.Beruehrt |= squareBit(5, 8);
  if (!has('k')) s.Beruehrt |= squareBit(8, 8);
  if (!has('q')) s.Beruehrt |= squareBit(1, 8);
  const std::string_view clock = field(4);
  s.Halbzuege = 0;
  for (char c : clock) s.Halbzuege = std::isdigit(static_cast<unsigned char>(c)) ? s.Halbzuege * 10 + (c - '0') : 0;
  const std::string_view ep = field(3);
  s.Doppelschritt = Square{};
  if (ep.size() == 2 && ep != "--") {
    const Square e = sq(ep);
    s.Doppelschritt = {e.x, e.y == 6 ? 5 : 4};
    // The record says the same: the opponent's last entry is the double step.
    const bool blackStepped = e.y == 6;
    const std::string text = std::string("B ") + squareText(e.x, blackStepped ? 7 : 2) + " - " +
                             squareText(e.x, blackStepped ? 5 : 4);
    (blackStepped ? s.ListBox2 : s.ListBox1).insertFront(text);
  }
}

std::string placement(const GameState& s) {
  char board[9][9] = {};
  for (Art a : {Art::Bauer, Art::Laeufer, Art::Springer, Art::Turm, Art::Dame, Art::Koenig})
    for (bool w : {true, false})
      for (const Figur& f : s.liste(a, w)) {
        if (f.X >= 9) continue;
        const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
        if (x < 1 || x > 8 || y < 1 || y > 8) continue;
        const char c = fenLetter(a);
        board[y][x] = w ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      }
  std::string out;
  for (int y = 8; y >= 1; --y) {
    int gap = 0;
    for (int x = 1; x <= 8; ++x) {
      if (board[y][x] == 0) {
        ++gap;
        continue;
      }
      if (gap) out += static_cast<char>('0' + gap);
      gap = 0;
      out += board[y][x];
    }
    if (gap) out += static_cast<char>('0' + gap);
    if (y > 1) out += '/';
  }
  return out;
}

void play(SchachGame& g, std::string_view move) {
  g.clickSquare(sq(move.substr(0, 2)));
  g.clickSquare(sq(move.substr(2, 2)));
  if (move.size() < 5 || !g.Timer1.enabled()) return;
  // The candidates come queen, rook, knight, bishop.
  const std::size_t k = std::string_view("qrnb").find(move[4]);
  for (std::size_t i = 0; i < k && k != std::string_view::npos; ++i) g.Timer1Timer();
  g.Button3Click();
}

}  // namespace pp::game::test
