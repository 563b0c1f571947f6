#include "pp/game/fen.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "pp/game/notation.h"
#include "pp/game/rules.h"
#include "pp/platform/text.h"

namespace pp::game {
namespace {

char fenLetter(Art a, bool weiss) {
  const char c = englishLetter(a);
  return weiss ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Field n (0-based) of a line of blank-separated fields; empty when missing.
std::string_view field(std::string_view fen, int n) {
  std::size_t p = 0;
  for (int k = 0; k < n && p != std::string_view::npos; ++k) {
    p = fen.find(' ', p);
    if (p != std::string_view::npos) ++p;
  }
  if (p == std::string_view::npos || p >= fen.size()) return {};
  const std::size_t e = fen.find(' ', p);
  return fen.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
}

}  // namespace

std::string fenPlacement(const Stellung& s) {
  char board[9][9] = {};
  for (Art a : kArten)
    for (bool w : {true, false})
      for (const Figur& f : s.liste(a, w)) {
        if (f.parked()) continue;
        const int x = static_cast<int>(f.X), y = static_cast<int>(f.Y);
        if (x < 1 || x > 8 || y < 1 || y > 8) continue;
        board[y][x] = fenLetter(a, w);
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

std::string positionFen(const GameState& s) {
  std::string fen = fenPlacement(s);
  fen += s.WeissAmZug ? " w " : " b ";

  const std::uint8_t rights = rochaderechte(s);
  std::string castling;
  if (rights & 1) castling += 'K';
  if (rights & 2) castling += 'Q';
  if (rights & 4) castling += 'k';
  if (rights & 8) castling += 'q';
  fen += castling.empty() ? "-" : castling;

  fen += ' ';
  const auto d = s.Doppelschritt;
  if (d.x >= 1 && d.x <= 8 && (d.y == 4 || d.y == 5)) {
    fen += static_cast<char>('a' + d.x - 1);
    fen += d.y == 4 ? '3' : '6';
  } else {
    fen += '-';
  }

  fen += ' ' + std::to_string(s.Halbzuege) + ' ' + std::to_string(s.ListBox2.items.size() + 1);
  return fen;
}

void placeFen(GameState& s, std::string_view fen) {
  setUpStartPosition(s);
  for (Art a : kArten)
    for (bool w : {true, false}) s.liste(a, w).clear();
  int x = 1, y = 8;
  for (std::size_t i = 0; i < fen.size() && fen[i] != ' '; ++i) {
    const char c = fen[i];
    Art a{};
    if (c == '/') {
      --y;
      x = 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      x += c - '0';
    } else if (artOfEnglishLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(c))), a)) {
      s.liste(a, std::isupper(static_cast<unsigned char>(c)) != 0).add(x + 0.5, y + 0.5);
      ++x;
    }
  }
  for (bool w : {true, false})
    while (s.liste(Art::Bauer, w).size() < 8) s.liste(Art::Bauer, w).add(ParkX, ParkY);
  s.WeissAmZug = field(fen, 1) != "b";
  const std::string_view castling = field(fen, 2);
  auto has = [&](char c) { return castling.find(c) != std::string_view::npos; };
  s.Beruehrt = 0;
  if (!has('K') && !has('Q')) s.Beruehrt |= squareBit(5, 1);
  if (!has('K')) s.Beruehrt |= squareBit(8, 1);
  if (!has('Q')) s.Beruehrt |= squareBit(1, 1);
  if (!has('k') && !has('q')) s.Beruehrt |= squareBit(5, 8);
  if (!has('k')) s.Beruehrt |= squareBit(8, 8);
  if (!has('q')) s.Beruehrt |= squareBit(1, 8);
  // The digits after the field's last other character; a clock too long
  // for an int stops at the largest.
  const std::string_view clock = field(fen, 4);
  std::size_t at = clock.find_last_not_of("0123456789");
  at = at == std::string_view::npos ? 0 : at + 1;
  std::uint64_t halfMoves = 0;
  readDigits(clock, at, halfMoves, std::numeric_limits<int>::max());
  s.Halbzuege = static_cast<int>(halfMoves);
  const std::string_view ep = field(fen, 3);
  s.Doppelschritt = Square{};
  if (ep.size() == 2 && ep != "--") {
    const int ex = std::tolower(static_cast<unsigned char>(ep[0])) - 'a' + 1;
    const bool blackStepped = ep[1] == '6';
    s.Doppelschritt = {ex, blackStepped ? 5 : 4};
    const std::string text = std::string("B ") + squareText(ex, blackStepped ? 7 : 2) + " - " +
                             squareText(ex, blackStepped ? 5 : 4);
    (blackStepped ? s.ListBox2 : s.ListBox1).insertFront(text);
  }
}

}  // namespace pp::game
