#include "support.h"

#include "pp/game/notation.h"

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
  if (m.promotes()) t += static_cast<char>(std::tolower(static_cast<unsigned char>(englishLetter(m.promotion))));
  return t;
}

Move move(std::string_view uci) {
  Move m{sq(uci.substr(0, 2)), sq(uci.substr(2, 2))};
  if (uci.size() >= 5) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(uci[4])));
    Art a = Art::Bauer;
    // 'K' too, so that a test can name a piece no pawn becomes.
    if (!artOfEnglishLetter(c, a)) throw std::invalid_argument("promotion piece");
    m.promotion = a;
  }
  return m;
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
