#include "pp/files/game_text.h"

#include "pp/files/clock_text.h"
#include "pp/files/text.h"
#include "pp/game/notation.h"
#include "pp/platform/cp1252.h"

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
    if (game::promotionArt(p)) m.promotion = p;
  }
  return m;
}

std::optional<game::Move> moveOfLine(std::string_view line) {
  const auto m = readMoveLine(line);
  if (!m) return std::nullopt;
  auto at = [](char file, char rank) {
    auto clamp = [](int v) { return v < 1 ? 1 : (v > 8 ? 8 : v); };
    return game::Square{clamp(static_cast<unsigned char>(file) - 'A' + 1), clamp(static_cast<unsigned char>(rank) - '0')};
  };
  game::Move mv{at(m->fromFile, m->fromRank), at(m->toFile, m->toRank)};
  if (const auto art = game::promotionArt(m->promotion)) mv.promotion = *art;
  return mv;
}

GameFileLines readGameFileLines(std::string_view bytes) {
  GameFileLines out;
  const std::vector<std::string> lines = splitLines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The reader's rule: a line with "Zeit" starts the clocks and the rotation.
    if (lines[i].find("Zeit") == std::string::npos) {
      out.moves.push_back({cp1252ToUtf8(lines[i]), moveOfLine(lines[i])});
      continue;
    }
    out.clockWhite = cp1252ToUtf8(clockValueOf(lines[i]));
    if (++i >= lines.size()) break;
    out.clockBlack = cp1252ToUtf8(clockValueOf(lines[i]));
    if (++i >= lines.size()) break;
    out.invers = lines[i].find("JA") != std::string::npos;
  }
  return out;
}

std::vector<game::Move> readGameFileMoves(std::string_view bytes) {
  std::vector<game::Move> out;
  for (const auto& l : readGameFileLines(bytes).moves)
    if (l.move) out.push_back(*l.move);
  return out;
}

game::Move recordedMove(const game::Position& p, game::Move m) {
  const auto mover = p.at(m.from);
  if (!(mover && mover->art == game::Art::Bauer && m.to.y == (mover->weiss ? 8 : 1))) m.promotion = game::Art::Bauer;
  return m;
}

PlayedGameFile playGameFile(std::string_view bytes) {
  PlayedGameFile out;
  out.lines = readGameFileLines(bytes);
  game::Game& g = out.game;
  for (const auto& l : out.lines.moves) {
    if (!l.move) {
      out.refused.push_back(l.text);
      continue;
    }
    if (!g.play(recordedMove(g.position(), *l.move)).accepted()) out.refused.push_back(l.text);
  }
  if (out.lines.clockWhite)
    if (const auto s = parseClockText(*out.lines.clockWhite)) g.setSeconds(true, *s);
  if (out.lines.clockBlack)
    if (const auto s = parseClockText(*out.lines.clockBlack)) g.setSeconds(false, *s);
  return out;
}

std::vector<std::string> moveEntries(const game::Game& g) {
  std::vector<std::string> out;
  out.reserve(g.moves().size());
  for (std::size_t i = 0; i < g.moves().size(); ++i)
    out.push_back(game::zugeintrag(g.positionAt(i), g.moves()[i], g.positionAt(i + 1).inCheck()));
  return out;
}

std::string gameFileBytes(const game::Game& g, bool invers) {
  const std::vector<std::string> entries = moveEntries(g);
  // The lists as the window holds them: newest first, White's and Black's.
  std::vector<std::string> white, black;
  const bool blackFirst = !g.start().whiteToMove();
  for (std::size_t i = entries.size(); i-- > 0;) ((i % 2 == 0) != blackFirst ? white : black).push_back(entries[i]);
  return gameFileBytes(white, black, formatClockText(g.seconds(true)), formatClockText(g.seconds(false)), invers);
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
