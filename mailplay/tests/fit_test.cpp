#include "pp/mailplay/fit.h"

#include <gtest/gtest.h>

namespace pp::mailplay {
namespace {

using Lines = std::vector<std::string>;

TEST(FitTest, JudgesReceivedGamesAgainstThePlayersGame) {
  const Lines mine = {"B E2 - E4", "B E7 - E5", "S G1 - F3"};
  struct Case {
    const char* what;
    Lines received;
    FitKind kind;
    int n;
  } cases[] = {
      {"one reply more", {"B E2 - E4", "B E7 - E5", "S G1 - F3", "S B8 - C6"}, FitKind::Continues, 1},
      {"the same moves, written otherwise", {"B E2 - E4", "B E7 - E5", "S G1 - F3+"}, FitKind::Same, 0},
      {"an old copy", {"B E2 - E4"}, FitKind::Older, 2},
      {"nothing played", {}, FitKind::Older, 3},
      {"another first move", {"B D2 - D4", "B E7 - E5"}, FitKind::Diverges, 1},
      {"another third move, longer", {"B E2 - E4", "B E7 - E5", "L F1 - C4", "S B8 - C6"}, FitKind::Diverges, 3},
  };
  for (const Case& c : cases) {
    const Fit f = judgeFit(mine, c.received);
    EXPECT_EQ(f.kind, c.kind) << c.what;
    EXPECT_EQ(f.n, c.n) << c.what;
  }
  const Fit d = judgeFit(mine, {"B E2 - E4", "B E7 - E5", "L F1 - C4"});
  EXPECT_EQ(d.mine, "S G1 - F3");
  EXPECT_EQ(d.received, "L F1 - C4");
  EXPECT_EQ(judgeFit({}, {"B E2 - E4"}).kind, FitKind::Continues);
}

TEST(FitTest, PromotionPieceCountsAndQueenIsTheDefault) {
  EXPECT_TRUE(sameMove("B E7 - E8", "B E7 - E8=D"));
  EXPECT_TRUE(sameMove("B E7 x D8=S+", "B E7 x D8=S"));
  EXPECT_FALSE(sameMove("B E7 - E8=S", "B E7 - E8"));
  EXPECT_FALSE(sameMove("B E7 - E8", "B E7 - E6"));
  EXPECT_TRUE(sameMove("", ""));
  EXPECT_FALSE(sameMove("kurz", "B E7 - E6"));
}

TEST(FitTest, MoveLinesStopAtTheClocks) {
  const std::string bytes = "B E2 - E4\r\nB E7 - E5\r\nZeit wei\xdf: 00:00:04\r\nZeit schwarz: 00:00:02\r\nInvers: JA\r\n";
  EXPECT_EQ(gameMoveLines(bytes), (Lines{"B E2 - E4", "B E7 - E5"}));
  EXPECT_EQ(gameMoveLines("Zeit wei\xdf: 00:00:00\r\n"), Lines{});
  EXPECT_EQ(fitWords(judgeFit({"B E2 - E4"}, gameMoveLines(bytes))), "continues 1");
}

// The move a receipt names is the game's last one, whatever the subject says.
TEST(FitTest, AReceivedGameNamesItsOwnLastMove) {
  const std::string game = "B E2 - E4\r\nB E7 - E5\r\nZeit wei\xdf: 00:00:04\r\n";
  const struct {
    const char* subject;
    bool differs;
  } cases[] = {{" B E7 - E5", false}, {"B E7 - E5+", false}, {" D2 - D4", true}, {" G1 - ", true}, {"", true}};
  for (const auto& c : cases) {
    const ReceivedGame g = judgeReceivedGame(game, {"B E2 - E4"}, c.subject);
    EXPECT_EQ(g.moveText, " B E7 - E5") << c.subject;
    EXPECT_EQ(g.subjectDiffers, c.differs) << c.subject;
    EXPECT_EQ(fitWords(g.fit), "continues 1");
  }
  EXPECT_EQ(judgeReceivedGame("Zeit wei\xdf: 00:00:00\r\n", {}, "").moveText, "");
  // Kept games sit beside the player's file, one name per game.
  const std::string kept = keptGameFileName("alice@chess.test", game);
  EXPECT_EQ(kept.rfind("alice@chess.test.kvz.", 0), 0u) << kept;
  EXPECT_NE(kept, "alice@chess.test.kvz");
  EXPECT_NE(kept, keptGameFileName("alice@chess.test", game + "B G1 - F3\r\n"));
  EXPECT_EQ(kept.find('/'), std::string::npos);
}

}  // namespace
}  // namespace pp::mailplay
