// kvz plays a game file's moves by the rules of the game value, where the
// window's load clicks them on its board: both must make the same game of
// every kept game file and of odd move lines, refuse the same lines, reach
// the same position and state and keep the same move entries.
#include <gtest/gtest.h>

#include <random>

#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/game/fen.h"
#include "pp/testing/fuzz_inputs.h"
#include "random_game.h"

namespace {

using pp::files::HeadlessGame;

// Empty when the window's load and playGameFile agree on the bytes.
std::string differences(const std::string& bytes) {
  HeadlessGame w;
  w.files.replay(bytes, true);
  const pp::files::PlayedGameFile f = pp::files::playGameFile(bytes);
  const pp::game::GameState& s = w.game.state();
  std::string why;
  if (pp::game::positionFen(s) != f.game.position().fen())
    why += " position " + pp::game::positionFen(s) + " / " + f.game.position().fen();
  if (!(s.Stand == f.game.state())) why += " state";
  if (w.files.refusedLines() != f.refused) why += " refused lines";
  if (pp::files::playingOrder(s.ListBox1.items, s.ListBox2.items) != pp::files::moveEntries(f.game))
    why += " entries";
  return why;
}

TEST(Replay, EveryKeptGameFileMakesTheWindowsGame) {
  const auto files = pp::test::fuzzInputs(PP_GAME_FUZZ_DIR, "game");
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) EXPECT_EQ(differences(pp::test::readFile(f.string())), "") << f;
}

TEST(Replay, OddMoveLinesAreReadAsTheWindowReadsThem) {
  const char* const cases[] = {
      "B E2 - E4\r\nB E7 - E5\r\n",
      "B E2 - E9\r\n",                // off the board: clamped to the last row, refused
      "B A2 - A0\r\nS b1 - c3\r\n",   // a lower-case letter lands on the H file
      "B H2 - I3\r\nB A7 - @6\r\n",   // beside the board: the edge file, so h2-h3 and a7-a6
      "  E2 - E4\r\n  E7 - E5\r\n",   // the letter is not read
      "B E2 - E2\r\nB E2 - E4\r\n",   // the same square twice
      "B E2 - E\r\n\r\nB E2 - E4\r\n",  // too short, empty
      "S G1 - F3=S\r\n",              // a piece named on a move that promotes nothing
      "B E2 - E4\r\nB D7 - D5\r\nB E4 x D5\r\nD D8 x D5\r\nS B1 - C3\r\nD D5 - A5\r\n"
      "B D2 - D4\r\nB C7 - C6\r\nS G1 - F3\r\nL C8 - G4\r\nL C1 - D2\r\nB E7 - E6\r\n"
      "S C3 - E4\r\nD A5 - D5+\r\n",  // an entry whose check mark is wrong
      "B A2 - A4\r\nB B7 - B5\r\nB A4 x B5\r\nB A7 - A6\r\nB B5 x A6\r\nL C8 - B7\r\nB A6 x B7\r\n"
      "S B8 - C6\r\nB B7 x A8=X\r\n",  // a letter that is no piece: a queen
      "B A2 - A4\r\nB B7 - B5\r\nB A4 x B5\r\nB A7 - A6\r\nB B5 x A6\r\nL C8 - B7\r\nB A6 x B7\r\n"
      "S B8 - C6\r\nB B7 x A8=L\r\nB E7 - E6\r\nL A8 x C6\r\n",
      "Zeit wei\xDF: 00:01:00\r\nB E2 - E4\r\nInvers: JA\r\nB E7 - E5\r\n",  // moves among the clocks
      "B F2 - F3\r\nB E7 - E5\r\nB G2 - G4\r\nD D8 - H4\r\nB A2 - A3\r\n",  // a move after mate
  };
  for (const char* c : cases) EXPECT_EQ(differences(c), "") << c;
}

// Random games with every promotion piece, saved by the window, read back.
TEST(Replay, RandomGamesSavedByTheWindow) {
  std::mt19937 rng(4711);
  for (int game = 0; game < 12; ++game) {
    HeadlessGame w;
    pp::tools::test::randomMoves(rng, 200, w);
    EXPECT_EQ(differences(w.files.fileBytes()), "") << "game " << game;
  }
}

}  // namespace
