#include "pp/mailplay/fit.h"

#include <algorithm>

#include "pp/files/game_text.h"
#include "pp/game/pieces.h"
#include "pp/files/text.h"
#include "pp/net/md5.h"
#include "pp/platform/file_io.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

std::vector<std::string> gameMoveLines(std::string_view fileBytes) {
  std::vector<std::string> lines = files::splitLines(fileBytes);
  const auto trailer =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Zeit") != std::string::npos; });
  lines.erase(trailer, lines.end());
  return lines;
}

std::string moveKey(std::string_view line) {
  const auto m = files::readMoveLine(line);
  if (!m) return "r" + std::string(line);
  const char piece = game::letter(game::promotionArt(m->promotion).value_or(game::Art::Dame));
  return {'m', m->fromFile, m->fromRank, m->toFile, m->toRank, piece};
}

bool sameMove(std::string_view a, std::string_view b) { return moveKey(a) == moveKey(b); }

Fit judgeFit(const std::vector<std::string>& mine, const std::vector<std::string>& received) {
  const std::size_t common = std::min(mine.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!sameMove(mine[i], received[i])) return {FitKind::Diverges, int(i + 1), mine[i], received[i]};
  }
  if (received.size() > mine.size()) return {FitKind::Continues, int(received.size() - mine.size()), {}, {}};
  if (received.size() < mine.size()) return {FitKind::Older, int(mine.size() - received.size()), {}, {}};
  return {FitKind::Same, 0, {}, {}};
}

std::string fitWords(const Fit& f) {
  switch (f.kind) {
    case FitKind::Continues: return "continues " + std::to_string(f.n);
    case FitKind::Same: return "same";
    case FitKind::Older: return "older " + std::to_string(f.n);
    case FitKind::Diverges: return "diverges " + std::to_string(f.n);
  }
  return {};
}

ReceivedGame judgeReceivedGame(std::string_view gameBytes, const std::vector<std::string>& mine,
                               std::string_view subjectMove) {
  const std::vector<std::string> received = gameMoveLines(gameBytes);
  ReceivedGame g{judgeFit(mine, received), {}, false};
  const std::string claimed = trimmed(subjectMove);
  if (!received.empty()) {
    g.moveText = " " + received.back();
    g.subjectDiffers = !sameMove(claimed, received.back());
  } else {
    g.subjectDiffers = !claimed.empty();
  }
  return g;
}

std::vector<std::string> playersGame(const std::vector<std::string>* boardGame, const std::string& fileBase) {
  if (boardGame) return *boardGame;
  // Game files are small; a larger one is no game this program wrote.
  const FileResult r = readWholeFile(fileBase + ".kvz", 1u << 20);
  return r.ok ? gameMoveLines(r.bytes) : std::vector<std::string>{};
}

std::string keptGameFileName(const std::string& fileBase, std::string_view gameBytes) {
  return fileBase + ".kvz.empfangen-" + net::toHex(net::md5(gameBytes)).substr(0, 12) + ".kvz";
}

}  // namespace pp::mailplay
