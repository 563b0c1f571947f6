// The compact position and the game value: move counts of the well-known
// test positions, FEN in and out, and what play() says of moves, promotions
// and the end of the game.
#include <gtest/gtest.h>

#include <unordered_set>

#include "pp/game/game.h"
#include "support.h"

namespace pp::game {
namespace {

using test::sq;

Move mv(std::string_view uci) { return test::move(uci); }

Game gameOf(const char* fen) {
  const auto p = Position::fromFen(fen);
  if (!p) throw std::invalid_argument(fen);
  return Game(*p);
}

struct PerftCase {
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

// The six positions move generators are measured by; each depth is the
// deepest that stays quick in a sanitizer build.
const PerftCase kPerft[] = {
    {test::kStartFen, 4, 197281},
    {test::kKiwipete, 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
};

TEST(Perft, CountsOfTheStandardPositions) {
  for (const PerftCase& c : kPerft) {
    const auto p = Position::fromFen(c.fen);
    ASSERT_TRUE(p) << c.fen;
    EXPECT_EQ(p->perft(c.depth), c.nodes) << c.fen << " depth " << c.depth;
    // Listing and counting the leaves must agree.
    Position::MoveList l;
    p->legalMoves(l);
    EXPECT_EQ(p->perft(1), static_cast<std::uint64_t>(l.size)) << c.fen;
  }
}

TEST(PositionFen, RoundTripsAndRefusesWhatIsNoPosition) {
  const char* same[] = {
      test::kStartFen,
      test::kKiwipete,
      "8/8/8/KPp4r/8/8/8/7k w - c6 0 2",
      "4k3/8/8/8/8/8/8/4K2R w K - 12 40",
      "r3k3/8/8/8/8/8/8/4K3 b q - 0 1",
  };
  for (const char* f : same) {
    const auto p = Position::fromFen(f);
    ASSERT_TRUE(p) << f;
    EXPECT_EQ(p->fen(), f);
  }
  // A right without its rook, an en-passant square without the pawn that
  // made the step: dropped, as a game could not have them.
  EXPECT_EQ(Position::fromFen("4k3/8/8/8/8/8/8/4K3 w KQkq e6 0 1")->fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  const char* broken[] = {
      "",
      "8/8/8/8/8/8/8/8 w - - 0 1",                 // no kings
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",            // two white kings
      "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",           // nine rows
      "4k3/9/8/8/8/8/8/4K3 w - - 0 1",             // a row of nine
      "4k3/8/8/8/8/8/8/4KP2 w - - 0 1",            // a pawn on the first row
      "4k3/8/8/8/8/8/8/4K3 x - - 0 1",             // no side
      "4k3/8/8/8/8/8/8/4K3 w X - 0 1",             // no castling letter
      "4k3/8/8/8/8/8/8/4K3 w - - -3 1",            // negative clock
      "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",           // the side not to move is in check
  };
  for (const char* f : broken) EXPECT_FALSE(Position::fromFen(f)) << f;
}

TEST(MoveValue, ThePromotionPieceComparesAndHashes) {
  const Move queen = mv("a7a8q"), knight = mv("a7a8n"), plain = mv("a7a8");
  EXPECT_NE(queen, knight);
  EXPECT_NE(queen, plain);
  EXPECT_LT(knight, queen);  // the kinds' order, as the list sorts them
  const std::unordered_set<Move> set{queen, knight, plain, mv("a7b8q")};
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(set.count(mv("a7a8n")));
}

struct PlayCase {
  const char* name;
  const char* fen;
  const char* move;
  Urteil urteil;
  Ablehnung grund;
  const char* after;  // the FEN after an accepted move
};

constexpr char kCastle[] = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
constexpr char kPromote[] = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";

const PlayCase kPlays[] = {
    {"a pawn step", test::kStartFen, "e2e4", Urteil::Korrekt, Ablehnung::abKeine,
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
    {"nothing there", test::kStartFen, "e3e4", Urteil::Fehler, Ablehnung::abKeineFigur, nullptr},
    {"not your turn", test::kStartFen, "e7e5", Urteil::Fehler, Ablehnung::abAndereSeite, nullptr},
    {"own piece on the target", test::kStartFen, "d1d2", Urteil::Fehler, Ablehnung::abEigeneFigur, nullptr},
    {"bishop blocked", test::kStartFen, "c1e3", Urteil::Fehler, Ablehnung::abWegVersperrt, nullptr},
    {"pawn blocked", "4k3/8/8/8/8/4p3/4P3/4K3 w - - 0 1", "e2e3", Urteil::Fehler, Ablehnung::abWegVersperrt,
     nullptr},
    {"knight moves like a knight", test::kStartFen, "g1g3", Urteil::Fehler, Ablehnung::abZugregel, nullptr},
    {"castling king side", kCastle, "e1g1", Urteil::Korrekt, Ablehnung::abKeine,
     "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
    {"castling queen side gives check", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", Urteil::Korrekt,
     Ablehnung::abKeine, "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
    {"castling through an attacked square", "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", Urteil::Fehler,
     Ablehnung::abRochade, nullptr},
    {"castling onto an attacked square", "r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", "e1g1", Urteil::Fehler,
     Ablehnung::abKoenigImSchach, nullptr},
    {"castling without the right", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1g1", Urteil::Fehler,
     Ablehnung::abRochade, nullptr},
    {"pinned knight", "4k3/4r3/8/8/8/4N3/8/4K3 w - - 0 1", "e3c4", Urteil::Fehler, Ablehnung::abKoenigImSchach,
     nullptr},
    {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", Urteil::Korrekt, Ablehnung::abKeine,
     "4k3/8/3P4/8/8/8/8/4K3 b - - 0 2"},
    {"en passant along a pinned rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 2", "b5c6", Urteil::Fehler,
     Ablehnung::abKoenigImSchach, nullptr},
    {"queen gives check", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", Urteil::Schach, Ablehnung::abKeine,
     "4k3/3Q4/8/8/8/8/8/4K3 b - - 1 1"},
    // Promotions: the piece named is the piece that stands.
    {"promotion to a knight", kPromote, "a7a8n", Urteil::Korrekt, Ablehnung::abKeine,
     "Nn2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
    {"promotion to a rook behind the knight", kPromote, "a7a8r", Urteil::Korrekt, Ablehnung::abKeine,
     "Rn2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
    {"capturing promotion to a bishop", kPromote, "a7b8b", Urteil::Korrekt, Ablehnung::abKeine,
     "1B2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
    {"no piece named: a queen", kPromote, "a7b8", Urteil::Schach, Ablehnung::abKeine,
     "1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
    {"a king is no promotion", kPromote, "a7a8k", Urteil::Fehler, Ablehnung::abZugregel, nullptr},
    {"a piece named on a plain move", test::kStartFen, "e2e4q", Urteil::Fehler, Ablehnung::abZugregel, nullptr},
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name << " (" << c.move << ")"; }

class Play : public testing::TestWithParam<PlayCase> {};

TEST_P(Play, JudgesAndMakesTheMove) {
  const PlayCase& c = GetParam();
  Game g = gameOf(c.fen);
  const std::string before = g.position().fen();
  const Move m = mv(c.move);
  EXPECT_EQ(g.refusal(m), c.grund);
  const Verdict v = g.play(m);
  EXPECT_EQ(v.urteil, c.urteil);
  EXPECT_EQ(v.grund, c.grund);
  if (c.after) {
    EXPECT_EQ(g.position().fen(), c.after);
    ASSERT_EQ(g.moves().size(), 1u);
    // What is recorded names the piece that stands.
    EXPECT_EQ(g.moves()[0].promotion, m.promotes() || !std::string_view(c.after).starts_with("1Q")
                                          ? m.promotion
                                          : Art::Dame);
    EXPECT_TRUE(g.undo());
  } else {
    EXPECT_TRUE(g.moves().empty());
  }
  EXPECT_EQ(g.position().fen(), before);
}

INSTANTIATE_TEST_SUITE_P(Game, Play, testing::ValuesIn(kPlays), [](const testing::TestParamInfo<PlayCase>& i) {
  std::string n;
  for (const char* p = i.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(GameEnd, JudgedAfterTheMoveAndNothingPlaysOn) {
  // Fool's mate.
  Game g;
  for (const char* m : {"f2f3", "e7e5", "g2g4"}) ASSERT_TRUE(g.play(mv(m)).accepted()) << m;
  EXPECT_FALSE(g.state().vorbei());
  EXPECT_EQ(g.play(mv("d8h4")).urteil, Urteil::Schach);
  EXPECT_EQ(g.state().ende, Ende::Schachmatt);
  EXPECT_FALSE(g.state().weissGewinnt);
  EXPECT_TRUE(g.legalMoves().empty());
  const Verdict v = g.play(mv("a2a3"));
  EXPECT_EQ(v.urteil, Urteil::Fehler);
  EXPECT_EQ(v.grund, Ablehnung::abPartieVorbei);
  // Taken back, the game goes on.
  ASSERT_TRUE(g.undo());
  EXPECT_FALSE(g.state().vorbei());
  EXPECT_EQ(g.legalMoves().size(), 30u);
}

TEST(GameEnd, RepetitionsCountOnlyTheSamePosition) {
  Game g;
  const char* dance[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int round = 0; round < 4; ++round) {
    for (const char* m : dance) {
      EXPECT_FALSE(g.state().vorbei()) << round;
      ASSERT_TRUE(g.play(mv(m)).accepted());
    }
    EXPECT_EQ(g.state().dreifacheWiederholung, round >= 1) << round;
  }
  EXPECT_EQ(g.state().ende, Ende::FuenffacheWiederholung);
  // After a pawn move the earlier positions cannot come back.
  ASSERT_TRUE(g.undo());
  ASSERT_TRUE(g.play(mv("e7e5")).accepted());
  EXPECT_FALSE(g.state().dreifacheWiederholung);
}

}  // namespace
}  // namespace pp::game
