#include "pp/files/game_text.h"

#include "pp/files/text.h"

namespace pp::files {

std::vector<std::string> playingOrder(const std::vector<std::string>& white, const std::vector<std::string>& black) {
  std::vector<std::string> out;
  const long w = long(white.size()), b = long(black.size());
  for (long i = w - 1; i >= 0; --i) {
    out.push_back(white[std::size_t(i)]);
    // Black's reply to White's move i sits at index i - (w - b) of its list.
    const long j = i - (w - b);
    if (j >= 0 && j < b) out.push_back(black[std::size_t(j)]);
  }
  return out;
}

std::vector<std::string> moveLinesOf(const std::string& bytes) {
  std::vector<std::string> moves;
  for (const std::string& line : splitLines(bytes)) {
    if (line.find("Zeit") != std::string::npos) break;
    moves.push_back(cp1252ToUtf8(line));
  }
  return moves;
}

std::string gameFileBytes(const std::vector<std::string>& white, const std::vector<std::string>& black,
                          const std::string& clockWhite, const std::string& clockBlack, bool invers) {
  std::string out;
  auto line = [&](const std::string& utf8) {
    out += utf8ToCp1252(utf8);
    out += "\r\n";
  };
  for (const std::string& move : playingOrder(white, black)) line(move);
  line("Zeit weiß: " + clockWhite);
  line("Zeit schwarz: " + clockBlack);
  line(invers ? "Invers: JA" : "Invers: NEIN");
  return out;
}

std::optional<MoveLineSquares> readMoveLine(std::string_view l) {
  if (l.size() < 9) return std::nullopt;
  MoveLineSquares m{l[2], l[3], l[7], l[8]};
  if (l.size() >= 11 && l[9] == '=') {
    const char p = l[10];
    if (p == 'D' || p == 'T' || p == 'S' || p == 'L') m.promotion = p;
  }
  return m;
}

std::string clockValueOf(std::string_view line) {
  auto p = line.find(": ");
  if (p == std::string_view::npos) return {};
  return std::string(line.substr(p + 2, kMaxClockText));
}

std::string withPromotion(std::string_view entry, char piece, bool check) {
  std::string e(entry.substr(0, 9));
  e += '=';
  e += piece;
  if (check) e += '+';
  return e;
}

}  // namespace pp::files
