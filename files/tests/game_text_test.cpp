#include <gtest/gtest.h>

#include "pp/files/game_text.h"

namespace pp::files {
namespace {

TEST(GameFileBytes, ExampleGameIsByteExact) {
  // 1. e4 e5 2. Nf3, board not turned; lists newest first.
  const std::string bytes = gameFileBytes({"S G1 - F3", "B E2 - E4"}, {"B E7 - E5"}, "00:00:14", "00:00:06", false);
  const std::string expected =
      "B E2 - E4\x0D\x0A"
      "B E7 - E5\x0D\x0A"
      "S G1 - F3\x0D\x0A"
      "Zeit wei\xDF: 00:00:14\x0D\x0A"
      "Zeit schwarz: 00:00:06\x0D\x0A"
      "Invers: NEIN\x0D\x0A";
  EXPECT_EQ(bytes, expected);
}

TEST(GameFileBytes, LineOrderForEqualEmptyAndUnpairedLists) {
  const std::string tail = "Zeit wei\xDF: 00:00:00\r\nZeit schwarz: 00:00:00\r\nInvers: JA\r\n";
  EXPECT_EQ(gameFileBytes({}, {}, "00:00:00", "00:00:00", true), tail);
  EXPECT_EQ(gameFileBytes({"W2", "W1"}, {"S2", "S1"}, "00:00:00", "00:00:00", true), "W1\r\nS1\r\nW2\r\nS2\r\n" + tail);
  // Black moved out of turn: its entries without a White partner are dropped.
  EXPECT_EQ(gameFileBytes({"W1"}, {"S3", "S2", "S1"}, "00:00:00", "00:00:00", true), "W1\r\nS1\r\n" + tail);
  EXPECT_EQ(gameFileBytes({}, {"S1"}, "00:00:00", "00:00:00", true), tail);
}

TEST(MoveLine, ReadsOnlyTheFourSquareCharactersAndThePromotionRecord) {
  auto m = readMoveLine("B E7 x D8=S+");
  ASSERT_TRUE(m);
  EXPECT_EQ(std::string({m->fromFile, m->fromRank, m->toFile, m->toRank}), "E7D8");
  EXPECT_EQ(m->promotion, 'S');
  EXPECT_EQ(readMoveLine("B E7 - E8")->promotion, 0);
  EXPECT_EQ(readMoveLine("B E7 - E8=Q")->promotion, 0);
  EXPECT_FALSE(readMoveLine("B E2 - E"));
  EXPECT_FALSE(readMoveLine(""));
  EXPECT_EQ(withPromotion("B E7 - E8+", 'S', false), "B E7 - E8=S");
  EXPECT_EQ(withPromotion("B E7 - E8", 'T', true), "B E7 - E8=T+");
  EXPECT_EQ(withPromotion("B E7 - E8=T+", 'L', false), "B E7 - E8=L");
  EXPECT_EQ(clockValueOf("Zeit weiß: 01:02:03"), "01:02:03");
  EXPECT_EQ(clockValueOf("Zeit"), "");
}

}  // namespace
}  // namespace pp::files
