#include "pp/files/fen.h"

#include <cmath>

#include "pp/game/Notation.h"
#include "pp/game/Rules.h"

namespace pp::files {

using game::Art;

namespace {
// The pieces in the order the move search looks at them.
constexpr Art kArten[] = {Art::Bauer, Art::Laeufer, Art::Springer, Art::Turm, Art::Dame, Art::Koenig};

char fenLetter(Art a, bool weiss) {
  const char c = game::englishLetter(a);
  return weiss ? c : char(c - 'A' + 'a');
}

}  // namespace

std::string positionFen(const game::GameState& s) {
  char board[9][9] = {};
  for (bool weiss : {true, false})
    for (Art a : kArten)
      for (const auto& f : s.liste(a, weiss)) {
        if (f.parked()) continue;
        const int x = int(std::trunc(f.X)), y = int(std::trunc(f.Y));
        if (x < 1 || x > 8 || y < 1 || y > 8 || board[x][y]) continue;
        board[x][y] = fenLetter(a, weiss);
      }
  std::string fen;
  for (int y = 8; y >= 1; --y) {
    int empty = 0;
    for (int x = 1; x <= 8; ++x) {
      if (!board[x][y]) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += board[x][y];
    }
    if (empty) fen += char('0' + empty);
    if (y > 1) fen += '/';
  }
  fen += s.WeissAmZug ? " w " : " b ";

  const std::uint8_t rights = game::rochaderechte(s);
  std::string castling;
  if (rights & 1) castling += 'K';
  if (rights & 2) castling += 'Q';
  if (rights & 4) castling += 'k';
  if (rights & 8) castling += 'q';
  fen += castling.empty() ? "-" : castling;

  fen += ' ';
  const auto d = s.Doppelschritt;
  if (d.x >= 1 && d.x <= 8 && (d.y == 4 || d.y == 5)) {
    fen += char('a' + d.x - 1);
    fen += d.y == 4 ? '3' : '6';
  } else {
    fen += '-';
  }

  fen += ' ' + std::to_string(s.Halbzuege) + ' ' + std::to_string(s.ListBox2.items.size() + 1);
  return fen;
}

}  // namespace pp::files
