// The move rules and the attack count, on positions given as FEN text.
#include <gtest/gtest.h>

#include "pp/platform/poll_loop.h"
#include "support.h"

namespace pp::game {
namespace {

using test::kStartFen;
using test::placeFen;
using test::sq;

enum class R { Bauer, Springer, Laeufer, Turm, Dame, Koenig };

bool judge(GameState& s, R r, Square f, Square t, bool weiss) {
  switch (r) {
    case R::Bauer: return DarfBauer(s, f.x, f.y, t.x, t.y, weiss);
    case R::Springer: return DarfSpring(s, f.x, f.y, t.x, t.y, weiss);
    case R::Laeufer: return Darflaeufer(s, f.x, f.y, t.x, t.y, weiss);
    case R::Turm: return Darfturm(s, f.x, f.y, t.x, t.y, weiss);
    case R::Dame: return Darfturm(s, f.x, f.y, t.x, t.y, weiss) || Darflaeufer(s, f.x, f.y, t.x, t.y, weiss);
    case R::Koenig: return DarfKoenig(s, f.x, f.y, t.x, t.y, weiss);
  }
  return false;
}

struct RuleCase {
  const char* what;
  const char* fen;
  R rule;
  const char* from;
  const char* to;
  bool expected;
};

// Each case's position on a board of its own.
template <class Case>
class OnPosition : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { placeFen(s, this->GetParam().fen); }
  GameState s;
};

class Rule : public OnPosition<RuleCase> {};

TEST_P(Rule, Judges) {
  const RuleCase& c = GetParam();
  const bool weiss = checkpoition(s, sq(c.from).x, sq(c.from).y) != 2;
  EXPECT_EQ(judge(s, c.rule, sq(c.from), sq(c.to), weiss), c.expected) << c.what;
}

const RuleCase kRuleCases[] = {
    {"knight G1-F3", kStartFen, R::Springer, "g1", "f3", true},
    {"knight G1-G3", kStartFen, R::Springer, "g1", "g3", false},
    {"knight onto own pawn", kStartFen, R::Springer, "g1", "e2", false},
    {"bishop blocked by D2", kStartFen, R::Laeufer, "c1", "e3", false},
    {"rook blocked by A2", kStartFen, R::Turm, "a1", "a3", false},
    {"queen D1-D3 blocked", kStartFen, R::Dame, "d1", "d3", false},
    {"rook takes other colour", "4k3/8/8/8/r2R4/8/8/4K3 w - -", R::Turm, "d4", "a4", true},
    {"rook onto own colour", "4k3/8/8/8/N2R4/8/8/4K3 w - -", R::Turm, "d4", "a4", false},
    {"rook both axes", "4k3/8/8/8/3R4/8/8/4K3 w - -", R::Turm, "d4", "e5", false},
    {"rook to its own square", "4k3/8/8/8/3R4/8/8/4K3 w - -", R::Turm, "d4", "d4", false},
    {"bishop not diagonal", "4k3/8/8/8/3B4/8/8/4K3 w - -", R::Laeufer, "d4", "f5", false},
    {"bishop open diagonal", "4k3/8/8/8/3B4/8/8/4K3 w - -", R::Laeufer, "d4", "h8", true},
    {"bishop stops at blocker", "4k3/8/5p2/8/3B4/8/8/4K3 w - -", R::Laeufer, "d4", "g7", false},
    {"pawn reaches the last row", "1k6/P7/8/8/8/8/8/4K3 w - -", R::Bauer, "a7", "a8", true},
    {"pawn step onto a piece", "4k3/8/8/8/4n3/4P3/8/4K3 w - -", R::Bauer, "e3", "e4", false},
    {"pawn captures diagonally", "4k3/8/8/8/3n4/4P3/8/4K3 w - -", R::Bauer, "e3", "d4", true},
    {"pawn may not capture straight", "4k3/8/8/8/4n3/4P3/8/4K3 w - -", R::Bauer, "e3", "e4", false},
    {"pawn double step", kStartFen, R::Bauer, "e2", "e4", true},
    {"double step only from the home row", "4k3/8/8/8/8/4P3/8/4K3 w - -", R::Bauer, "e3", "e5", false},
    // The square passed over must be empty too.
    {"double step over a knight", "4k3/8/8/8/8/4N3/4P3/4K3 w - -", R::Bauer, "e2", "e4", false},
    {"black double step over a piece", "4k3/4p3/4B3/8/8/8/8/4K3 b - -", R::Bauer, "e7", "e5", false},
    {"black double step", "4k3/4p3/8/8/8/8/8/4K3 b - -", R::Bauer, "e7", "e5", true},
    {"king one step", kStartFen, R::Koenig, "e1", "f2", true},  // own piece: refused by the move input
    {"king two rows", "4k3/8/8/8/8/8/8/4K3 w - -", R::Koenig, "e1", "e3", false},
};
INSTANTIATE_TEST_SUITE_P(Rules, Rule, testing::ValuesIn(kRuleCases));

// En passant: only right after the opponent's double step beside the pawn.
TEST(EnPassant, OnlyDirectlyAfterTheDoubleStep) {
  PollLoop loop;
  SchachGame g(loop);
  for (const char* m : {"e2e4", "a7a6", "e4e5", "d7d5"}) test::play(g, m);
  GameState& s = g.state();
  EXPECT_TRUE(DarfBauer(s, 5, 5, 4, 6, true));
  EXPECT_TRUE(s.EnPassantErlaubt);
  EXPECT_FALSE(DarfBauer(s, 5, 5, 6, 6, true));  // nothing stepped on F

  // One move later the right is gone, even with the pawn still beside.
  for (const char* m : {"b1c3", "a6a5"}) test::play(g, m);
  EXPECT_FALSE(DarfBauer(s, 5, 5, 4, 6, true));
  EXPECT_FALSE(s.EnPassantErlaubt);

  // Two single steps are no double step ("B D7 - D6", then "B D6 - D5").
  PollLoop loop2;
  SchachGame h(loop2);
  for (const char* m : {"e2e4", "d7d6", "e4e5", "a7a6", "g1f3", "d6d5"}) test::play(h, m);
  ASSERT_EQ(h.state().ListBox2.items.front(), "B D6 - D5");
  EXPECT_FALSE(DarfBauer(h.state(), 5, 5, 4, 6, true));

  // The black side mirrored.
  PollLoop loop3;
  SchachGame k(loop3);
  for (const char* m : {"a2a3", "d7d5", "a3a4", "d5d4", "e2e4"}) test::play(k, m);
  EXPECT_TRUE(DarfBauer(k.state(), 4, 4, 5, 3, false));
  EXPECT_FALSE(DarfBauer(k.state(), 4, 4, 3, 3, false));
}

// Castling is a king move of two squares.
const RuleCase kCastleCases[] = {
    {"king side free", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", R::Koenig, "e1", "g1", true},
    {"queen side free", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", R::Koenig, "e1", "c1", true},
    {"black king side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", R::Koenig, "e8", "g8", true},
    {"black queen side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", R::Koenig, "e8", "c8", true},
    {"F1 attacked by a rook on F8", "r3kr2/8/8/8/8/8/8/R3K2R w KQ -", R::Koenig, "e1", "g1", false},
    {"king in check by a rook on E8", "4r1k1/8/8/8/8/8/8/R3K2R w KQ -", R::Koenig, "e1", "g1", false},
    {"knight on B1", "r3k2r/8/8/8/8/8/8/RN2K2R w KQkq -", R::Koenig, "e1", "c1", false},
    {"piece on G1", "r3k2r/8/8/8/8/8/8/R3K1NR w KQkq -", R::Koenig, "e1", "g1", false},
    // The B square must be empty for both colours.
    {"white piece on B8", "rN2k2r/8/8/8/8/8/8/R3K2R b KQkq -", R::Koenig, "e8", "c8", false},
    {"black piece on B1", "r3k2r/8/8/8/8/8/8/Rn2K2R w KQkq -", R::Koenig, "e1", "c1", false},
    // A pawn attacks the squares diagonally in front of it.
    {"F1 attacked by a pawn on G2", "r3k2r/8/8/8/8/8/6p1/R3K2R w KQkq -", R::Koenig, "e1", "g1", false},
    {"D8 attacked by a pawn on C7", "r3k2r/2P5/8/8/8/8/8/R3K2R b KQkq -", R::Koenig, "e8", "c8", false},
    {"pawn on F3 attacks neither E1 nor F1", "r3k2r/8/8/8/8/5p2/8/R3K2R w KQkq -", R::Koenig, "e1", "g1", true},
    {"B1 may be attacked", "r3k2r/8/8/8/8/8/p7/R3K2R w KQkq -", R::Koenig, "e1", "c1", true},
    {"king has moved", "r3k2r/8/8/8/8/8/8/R3K2R w kq -", R::Koenig, "e1", "g1", false},
    {"king side rook has moved", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq -", R::Koenig, "e1", "g1", false},
    {"queen side still allowed", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq -", R::Koenig, "e1", "c1", true},
    {"no rook on the corner", "r3k2r/8/8/8/8/8/8/R3K3 w KQkq -", R::Koenig, "e1", "g1", false},
    {"enemy rook on the corner", "r3k2r/8/8/8/8/8/8/R3K2r w KQkq -", R::Koenig, "e1", "g1", false},
};
INSTANTIATE_TEST_SUITE_P(Castling, Rule, testing::ValuesIn(kCastleCases));

TEST(CastlingRights, FromTheGame) {
  // King out and back: "K E1" is in the record, no castling.
  PollLoop loop;
  SchachGame g(loop);
  for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1f1", "a7a6", "f1e1", "a6a5"})
    test::play(g, m);
  EXPECT_FALSE(g.DarfKoenig(5, 1, 7, 1, true));

  // Rook out and back: the rook has moved, even though it stands on H1 as entry 1.
  PollLoop loop2;
  SchachGame h(loop2);
  for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "h1g1", "a7a6", "g1h1", "a6a5"})
    test::play(h, m);
  ASSERT_EQ(h.state().Reihe_Turm_weiss[1].X, 8.5);
  EXPECT_FALSE(h.DarfKoenig(5, 1, 7, 1, true));

  // A captured rook: rook entry 1 is parked.
  PollLoop loop3;
  SchachGame k(loop3);
  for (const char* m : {"g2g3", "b7b6", "g1f3", "c8b7", "e2e3", "b7f3", "f1e2", "f3h1"}) test::play(k, m);
  EXPECT_EQ(k.state().Reihe_Turm_weiss[1].X, ParkX);
  EXPECT_FALSE(k.DarfKoenig(5, 1, 7, 1, true));
}

TEST(CastlingRights, RookFoundBySquareNotIndex) {
  // A promoted white rook on A8 sorts in after the A1 rook and becomes entry 1;
  // castling king side still finds the H1 rook and moves only it.
  GameState s;
  placeFen(s, "r3k3/8/8/8/8/8/8/R3K2R w KQ -");
  s.Reihe_Turm_weiss.add(1.5, 7.5, "neue Turm");
  ASSERT_EQ(s.Reihe_Turm_weiss[1].Y, 7.5);
  EXPECT_TRUE(DarfKoenig(s, 5, 1, 7, 1, true));
  s.VonX = 5;
  s.VonY = 1;
  const TargetResult r = targetClick(s, 7, 1, true);
  ASSERT_TRUE(r.moved);
  EXPECT_EQ(s.ListBox1.items.front(), "K E1 - G1");
  EXPECT_EQ(test::placement(s), "r3k3/R7/8/8/8/8/8/R4RK1");
}

TEST(Trials, LeaveTheGameAlone) {
  PollLoop loop;
  SchachGame g(loop);
  int hooks = 0;
  g.autosave = g.BitBtn2Click = g.Button7Click = [&] { ++hooks; };
  g.CheckBox2.setChecked(true);
  for (const char* m : {"e2e4", "d7d5", "e4e5", "f7f5"}) test::play(g, m);
  hooks = 0;
  const GameState before = g.state();
  const std::vector<Move> moves = acceptedMoves(g.state());
  EXPECT_TRUE(wouldAccept(g.state(), sq("e5"), sq("f6")));   // en passant
  EXPECT_FALSE(wouldAccept(g.state(), sq("e5"), sq("d6")));  // D pawn stepped a move ago
  EXPECT_FALSE(wouldAccept(g.state(), sq("e1"), sq("e3")));
  EXPECT_EQ(moves.size(), 31u);
  EXPECT_EQ(hooks, 0);
  const GameState& after = g.state();
  EXPECT_EQ(test::placement(after), test::placement(before));
  EXPECT_EQ(after.ListBox1, before.ListBox1);
  EXPECT_EQ(after.ListBox2, before.ListBox2);
  EXPECT_EQ(after.Label1, before.Label1);
  EXPECT_EQ(after.Label2, before.Label2);
  EXPECT_EQ(after.WeissAmZug, before.WeissAmZug);
  EXPECT_EQ(after.Doppelschritt, before.Doppelschritt);
  EXPECT_EQ(after.Beruehrt, before.Beruehrt);
}

struct AttackCase {
  const char* what;
  const char* fen;
  const char* square;
  bool weiss;
  int expected;
};

class Attack : public OnPosition<AttackCase> {};

TEST_P(Attack, Counts) {
  const AttackCase& c = GetParam();
  EXPECT_EQ(IstSchach(s, c.weiss, sq(c.square).x, sq(c.square).y), c.expected) << c.what;
}

const AttackCase kAttackCases[] = {
    {"start E1", kStartFen, "e1", true, 0},
    {"start E8", kStartFen, "e8", false, 0},
    {"queen from H4 over G3 and F2", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -", "e1", true, 1},
    {"knight and rook", "4k3/8/8/8/8/3n4/8/r3K3 w - -", "e1", true, 2},
    // Empty F3, White's pieces: knight G1 and the pawns E2 and G2 (diagonally),
    // not the pawn F2 straight below and not the queen behind E2.
    {"empty square", kStartFen, "f3", false, 3},
    {"pawn does not attack straight ahead", "4k3/8/8/8/4p3/8/8/4K3 w - -", "e3", true, 0},
    {"pawn attacks a piece diagonally", "4k3/8/8/8/4p3/3N4/8/4K3 w - -", "d3", true, 1},
    {"kings attack adjacent squares", "8/8/8/8/8/8/3k4/4K3 w - -", "e1", true, 1},
    {"bishop x-ray is blocked", "4k3/8/8/8/8/8/1n6/b3K3 w - -", "c3", true, 0},
};
INSTANTIATE_TEST_SUITE_P(Rules, Attack, testing::ValuesIn(kAttackCases));

}  // namespace
}  // namespace pp::game
