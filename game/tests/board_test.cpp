// The board model: start lists, the position test, captures, sorted insertion.
#include <gtest/gtest.h>

#include <random>

#include "support.h"

namespace pp::game {
namespace {

struct ListCase {
  Art art;
  bool weiss;
  std::vector<std::string> squares;
};

std::vector<std::string> squaresOf(const Reihe& r) {
  std::vector<std::string> out;
  for (const Figur& f : r) out.push_back(squareText(static_cast<int>(f.X), static_cast<int>(f.Y)));
  return out;
}

TEST(Board, StartPositionListsInIndexOrder) {
  GameState s;
  setUpStartPosition(s);
  const std::vector<ListCase> cases = {
      {Art::Bauer, true, {"A2", "B2", "C2", "D2", "E2", "F2", "G2", "H2"}},
      {Art::Bauer, false, {"A7", "B7", "C7", "D7", "E7", "F7", "G7", "H7"}},
      {Art::Laeufer, true, {"C1", "F1"}},   {Art::Laeufer, false, {"C8", "F8"}},
      {Art::Springer, true, {"B1", "G1"}},  {Art::Springer, false, {"B8", "G8"}},
      {Art::Turm, true, {"A1", "H1"}},      {Art::Turm, false, {"A8", "H8"}},
      {Art::Dame, true, {"D1"}},            {Art::Dame, false, {"D8"}},
      {Art::Koenig, true, {"E1"}},          {Art::Koenig, false, {"E8"}},
  };
  for (const ListCase& c : cases) EXPECT_EQ(squaresOf(s.liste(c.art, c.weiss)), c.squares) << letter(c.art) << c.weiss;
  for (const Figur& f : s.Reihe_Bauern_weiss) EXPECT_TRUE(f.label().empty());
}

TEST(Board, PositionTest) {
  GameState s;
  setUpStartPosition(s);
  struct Case {
    double x, y;
    int expected;
    bool pawn;
  };
  const Case cases[] = {
      {5, 1, 1, false}, {5, 8, 2, false}, {5, 4, 0, false}, {5, 2, 1, true},
      {2, 1, 1, false}, {3.7, 2.2, 1, true} /* C2 */, {4, 7, 2, true}, {9, 8, 0, false},
  };
  for (const Case& c : cases) {
    s.BauerAufFeld = !c.pawn;
    EXPECT_EQ(checkpoition(s, c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(s.BauerAufFeld, c.pawn) << c.x << "," << c.y;
  }
  // Parked pieces: only the king lists are searched off the board.
  s.Reihe_Laeufer_weiss[0].X = ParkX;
  s.Reihe_Laeufer_weiss[0].Y = ParkY;
  EXPECT_EQ(checkpoition(s, 9, 8), 0);
  EXPECT_EQ(checkpoition(s, 3, 1), 0);
  s.Reihe_Koenig_schwarz[0].X = ParkX;
  s.Reihe_Koenig_schwarz[0].Y = ParkY;
  EXPECT_EQ(checkpoition(s, 9, 8), 2);
  EXPECT_EQ(checkpoition(s, 5, 8), 0);
}

TEST(Board, CaptureParksAndRebuildsPawnList) {
  GameState s;
  setUpStartPosition(s);
  deletefigur(s, 4, 7, true);
  ASSERT_EQ(s.Reihe_Bauern_schwarz.size(), 8u);
  EXPECT_EQ(squaresOf(s.Reihe_Bauern_schwarz),
            (std::vector<std::string>{"A7", "B7", "C7", "E7", "F7", "G7", "H7", "?8"}));
  EXPECT_EQ(s.Reihe_Bauern_schwarz[7].X, ParkX);
  EXPECT_EQ(s.Reihe_Bauern_schwarz[7].Y, ParkY);

  // A piece of the capturing side's own colour is never taken.
  const std::string before = test::placement(s);
  deletefigur(s, 5, 2, true);
  deletefigur(s, 5, 4, true);
  EXPECT_EQ(test::placement(s), before);

  // Other pieces are parked in place; the list keeps its order.
  deletefigur(s, 8, 1, false);
  EXPECT_EQ(s.Reihe_Turm_weiss.size(), 2u);
  EXPECT_EQ(s.Reihe_Turm_weiss[1].X, ParkX);
  EXPECT_EQ(s.Reihe_Turm_weiss[0].X, 1.5);
}

TEST(Board, SortedInsertionKeepsIndicesMeaningful) {
  GameState s;
  setUpStartPosition(s);
  // A promoted rook on column A goes right after the A rook: it becomes entry 1.
  EXPECT_EQ(s.Reihe_Turm_weiss.add(1.5, 8.5, "neue Turm"), 1u);
  EXPECT_EQ(squaresOf(s.Reihe_Turm_weiss), (std::vector<std::string>{"A1", "A8", "H1"}));
  EXPECT_EQ(s.Reihe_Turm_weiss[1].label(), "neue Turm");

  // Many entries (past the inline room), equal X stays in insertion order,
  // and a copy is independent of the original.
  Reihe r;
  std::mt19937 rng(7);
  std::vector<std::pair<double, int>> ref;
  for (int i = 0; i < 30; ++i) {
    const double x = 1.5 + static_cast<double>(rng() % 9);
    r.add(x, i);
    auto it = ref.begin();
    for (auto j = ref.end(); j != ref.begin(); --j)
      if ((j - 1)->first <= x) {
        it = j;
        break;
      }
    ref.insert(it, {x, i});
    if (i == 5 || i == 29) {
      Reihe copy = r;
      copy.add(0.5, -1);
      ASSERT_EQ(copy.size(), r.size() + 1);
    }
  }
  ASSERT_EQ(r.size(), ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    EXPECT_EQ(r[i].X, ref[i].first);
    EXPECT_EQ(r[i].Y, ref[i].second);
  }
  r.clear();
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.add(3.5, 1), 0u);
}

TEST(Board, LabelsAreCutAtACharacterBoundary) {
  Figur f;
  f.setLabel("neue Läufer");
  EXPECT_EQ(f.label(), "neue Läufer");
  f.setLabel("ääääääääääää");  // 24 bytes: the last two-byte letter does not fit
  EXPECT_EQ(f.label(), "äääääääääää");
}

}  // namespace
TEST(PromotionArt, TheGameFilesFourLettersAndNothingElse) {
  const std::pair<char, std::optional<Art>> cases[] = {
      {'D', Art::Dame}, {'T', Art::Turm}, {'S', Art::Springer}, {'L', Art::Laeufer},
      {0, std::nullopt}, {'K', std::nullopt}, {'B', std::nullopt}, {'Q', std::nullopt}, {'d', std::nullopt},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(promotionArt(c), want) << int(c);
  for (const Art a : {Art::Dame, Art::Turm, Art::Springer, Art::Laeufer}) EXPECT_EQ(promotionArt(letter(a)), a);
}

}  // namespace pp::game
