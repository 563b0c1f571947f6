// The game-file fuzzer's corpus and every input that ever made it fail, run
// through the same entry point in the normal suite.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/fuzz_inputs.h"

namespace pp::files::fuzz {
int gameFileReplay(const std::uint8_t* data, std::size_t size);
}

namespace {

TEST(GameFileFuzzInputs, EveryKeptInputLoadsAndSavesBackTheSameGame) {
  pp::test::replayFuzzInputs(PP_GAME_FUZZ_DIR, "game", pp::files::fuzz::gameFileReplay);
}

// What a replay leaves in the window: every piece entry, both move lists, the
// status texts, the side to move, the clocks and what was refused.
std::string windowAfter(const pp::files::HeadlessGame& h) {
  const auto& s = h.game.state();
  std::ostringstream o;
  for (bool weiss : {true, false})
    for (pp::game::Art a : pp::game::kArten) {
      o << pp::game::letter(a) << weiss << ':';
      for (const auto& f : s.liste(a, weiss)) o << ' ' << f.X << ',' << f.Y << ',' << f.label();
      o << '\n';
    }
  for (const auto* l : {&s.ListBox1, &s.ListBox2}) {
    for (const auto& e : l->items) o << e << '|';
    o << '\n';
  }
  for (const auto* l : {&s.Label1, &s.Label2, &s.Label7, &s.Label9})
    o << l->caption << '/' << l->fontColor.value << '\n';
  o << s.Panel6.caption << ' ' << s.WeissAmZug << ' ' << int(s.Stand.ende) << ' ' << h.game.Label5.caption << ' '
    << h.game.Label6.caption << ' ' << h.game.Timer1.enabled() << ' ' << h.game.Button3.visible << '\n';
  for (const auto& r : h.files.refusedLines()) o << "refused " << r << '\n';
  for (const auto& m : h.files.misreadLines()) o << "misread " << m.line << '\n';
  return o.str();
}

// Long seeded games by the rules, promotions to every piece among them.
std::string seededGame(std::uint64_t seed) {
  pp::game::Game g;
  for (int ply = 0; ply < 240 && !g.state().vorbei(); ++ply) {
    const auto moves = g.legalMoves();
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    g.play(moves[(seed >> 33) % moves.size()]);
  }
  return pp::files::gameFileBytes(g, false);
}

TEST(GameFileReplay, EveryKeptGameReplaysAlikeOnTheSmallestBoardWithAndWithoutCoordinates) {
  std::vector<std::pair<std::string, std::string>> games;
  for (const auto& f : pp::test::fuzzInputs(PP_GAME_FUZZ_DIR, "game"))
    games.emplace_back(f.string(), pp::test::readFile(f.string()));
  games.emplace_back("mail game", pp::test::readFile(PP_MAIL_GAME_FILE));
  for (std::uint64_t seed = 1; seed <= 12; ++seed) games.emplace_back("seed " + std::to_string(seed), seededGame(seed));
  bool promotes = false;
  for (const auto& g : games) promotes = promotes || g.second.find("=S") != std::string::npos;
  ASSERT_TRUE(promotes) << "the games should promote to a knight somewhere";

  pp::PollLoop loop;
  for (const auto& [name, bytes] : games) {
    for (bool checking : {true, false}) {
      SCOPED_TRACE(name + (checking ? "" : ", move checking off"));
      auto replayed = [&](int size, bool coordinates) {
        pp::files::HeadlessGame h(loop);
        h.game.Chart1.width = h.game.Chart1.height = size;
        h.game.Koordinatenanzeigen1.checked = coordinates;
        h.game.Zugeprfen1.checked = checking;
        h.files.replay(bytes, true);
        return windowAfter(h);
      };
      const std::string full = replayed(400, false);
      EXPECT_EQ(replayed(80, false), full);
      EXPECT_EQ(replayed(80, true), full);
    }
  }
}

}  // namespace
