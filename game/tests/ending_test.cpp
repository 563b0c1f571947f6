// The game's state after every move and the algebraic notation of moves.
#include <gtest/gtest.h>

#include <limits>

#include <random>

#include "pp/game/notation.h"
#include "pp/platform/poll_loop.h"
#include "support.h"

namespace pp::game {
namespace {

using test::kStartFen;
using test::play;
using test::placeFen;
using test::sq;

const char* const kKnightDance[] = {"g1f3", "g8f6", "f3g1", "f6g8"};

// Positions the notation tests write and read moves in.
constexpr char kEnPassant[] = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3";
constexpr char kTwoKnights[] = "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1";
constexpr char kThreeQueens[] = "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1";
constexpr char kPromotion[] = "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
constexpr char kCastling[] = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

class Ending : public testing::Test {
 protected:
  PollLoop loop;
  SchachGame g{loop};
};

TEST_F(Ending, AfterAnAutomaticEndNoMoveIsAcceptedUntilANewGame) {
  for (int round = 0; round < 4; ++round)
    for (const char* m : kKnightDance) {
      EXPECT_FALSE(g.state().Stand.vorbei());
      play(g, m);
    }
  EXPECT_EQ(g.state().Stand.ende, Ende::FuenffacheWiederholung);
  EXPECT_TRUE(g.state().Stand.remis());
  EXPECT_TRUE(acceptedMoves(g.state()).empty());
  EXPECT_FALSE(wouldAccept(g.state(), sq("g1"), sq("f3")));

  play(g, "g1f3");
  EXPECT_EQ(g.state().Label2.caption, "Fehler");
  EXPECT_EQ(g.state().Grund, Ablehnung::abPartieVorbei);
  EXPECT_EQ(g.state().ListBox1.items.size(), 8u);
  EXPECT_EQ(test::placement(g.state()), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");

  // Without move checking the board judges nothing, not the end either.
  g.Zugeprfen1Click();
  play(g, "g1f3");
  EXPECT_EQ(g.state().ListBox1.items.size(), 9u);
  g.Zugeprfen1Click();

  g.Button2Click();
  EXPECT_EQ(g.state().Stand, Partiestand{});
  EXPECT_TRUE(g.state().Vorgeschichte.empty());
  play(g, "e2e4");
  EXPECT_EQ(g.state().Label2.caption, "korrekt");
}

TEST_F(Ending, ThreefoldAndFiftyMovesOnlyAllowAClaim) {
  for (int round = 0; round < 2; ++round)
    for (const char* m : kKnightDance) play(g, m);
  EXPECT_TRUE(g.state().Stand.dreifacheWiederholung);
  EXPECT_FALSE(g.state().Stand.vorbei());
  play(g, "e2e4");  // a pawn move: no position before it can come back
  EXPECT_EQ(g.state().Stand, Partiestand{});
  EXPECT_EQ(g.state().Halbzuege, 0);

  placeFen(g.state(), "8/8/8/4k3/8/8/R7/4K3 w - - 99 80");
  play(g, "a2a3");
  EXPECT_TRUE(g.state().Stand.fuenfzigZuege);
  EXPECT_FALSE(g.state().Stand.vorbei());
  play(g, "e5d4");
  EXPECT_EQ(g.state().Label2.caption, "korrekt");
}

TEST_F(Ending, ThePromotionChoiceDecidesTheState) {
  placeFen(g.state(), test::kPromotionStalemates);
  play(g, "b7b8");  // the queen stands there first
  ASSERT_TRUE(g.Timer1.enabled());
  const Ende expected[] = {Ende::Patt, Ende::Laeuft, Ende::UngenuegendesMaterial, Ende::Patt, Ende::Patt};
  for (Ende e : expected) {  // queen, rook, knight, bishop, queen again
    EXPECT_EQ(g.state().Stand.ende, e);
    g.Timer1Timer();
  }
  g.Button3Click();  // a rook now
  EXPECT_EQ(g.state().Stand.ende, Ende::Laeuft);
  play(g, "h1h2");
  EXPECT_EQ(g.state().Label2.caption, "korrekt");
}

TEST_F(Ending, AMoveTakenBackForTheOwnKingLeavesNoTrace) {
  placeFen(g.state(), "4k3/4r3/8/8/8/8/4B3/4K3 w - - 7 30");
  const Partiestand before = g.state().Stand;
  play(g, "e2d3");  // the bishop is pinned
  EXPECT_EQ(g.state().Label2.caption, "König bedroht");
  EXPECT_TRUE(g.state().Vorgeschichte.empty());
  EXPECT_EQ(g.state().Halbzuege, 7);
  EXPECT_EQ(g.state().Stand, before);
}

// The half-move clock of a FEN line from outside (a PGN's start position):
// digits after anything else count, a clock too long for an int stops at
// the largest instead of running over.
TEST_F(Ending, TheHalfMoveClockOfAFenLine) {
  const std::pair<const char*, int> cases[] = {
      {"7", 7}, {"0", 0}, {"-", 0}, {"x12", 12}, {"", 0},
      {"99999999999999999999", std::numeric_limits<int>::max()},
      {"2147483648", std::numeric_limits<int>::max()},
  };
  for (const auto& [clock, want] : cases) {
    placeFen(g.state(), std::string("4k3/8/8/8/8/8/8/4K3 w - - ") + clock + " 30");
    EXPECT_EQ(g.state().Halbzuege, want) << clock;
  }
}

TEST_F(Ending, AnEnPassantRightCountsOnlyWhenTheCaptureIsLegal) {
  struct Case {
    const char* fen;
    int column;
  };
  const Case cases[] = {
      {kEnPassant, 6},
      {"4k3/8/8/r2Pp2K/8/8/8/8 w - e6 0 1", 0},   // the capture opens the rank to the king
      {"8/8/4k3/8/2pP4/8/B7/4K3 b - d3 0 1", 0},  // it would open the bishop's diagonal
      {"8/8/8/1k6/2pP4/8/8/4K3 b - d3 0 1", 4},
      {"4k3/8/8/8/3Pp3/8/8/4K3 w - - 0 1", 0},    // no double step just made
  };
  for (const Case& c : cases) {
    GameState s;
    placeFen(s, c.fen);
    EXPECT_EQ(enPassantLinie(s), c.column) << c.fen;
    EXPECT_EQ(stellungsbild(s).enPassantLinie, c.column) << c.fen;
  }
}

struct SanCase {
  const char* fen;
  const char* uci;
  const char* san;
};

TEST(Notation, MovesAreWrittenAsOtherProgramsWriteThem) {
  const SanCase cases[] = {
      {kStartFen, "e2e4", "e4"},
      {kStartFen, "g1f3", "Nf3"},
      {kEnPassant, "e5f6", "exf6"},
      {"4k3/8/8/3p4/4N3/8/8/4K3 w - - 0 1", "e4d6", "Nd6+"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", "exd5"},
      {kTwoKnights, "b1d2", "Nbd2"},
      {"4k3/8/8/N7/8/8/8/N3K3 w - - 0 1", "a5b3", "N5b3"},
      {kThreeQueens, "a1b2", "Qa1b2"},
      {kThreeQueens, "c1b2", "Qcb2"},
      {kThreeQueens, "a3b2", "Q3b2"},
      {"4k3/8/8/6N1/1b6/8/3N4/4K3 w - - 0 1", "g5f3", "Nf3"},  // the other knight is pinned
      {kPromotion, "b7b8q", "b8=Q+"},
      {kPromotion, "b7b8n", "b8=N"},
      {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7c8r", "bxc8=R+"},
      {kCastling, "e1g1", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
      {"8/8/8/4B3/8/4N3/8/R3K2k w Q - 0 1", "e1c1", "O-O-O#"},
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", "d8h4", "Qh4#"},
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "f3e5", "Nxe5"},
  };
  PollLoop loop;
  for (const SanCase& c : cases) {
    SchachGame g(loop);
    placeFen(g.state(), c.fen);
    const Stellung before = g.state();
    const Move m{sq(std::string_view(c.uci).substr(0, 2)), sq(std::string_view(c.uci).substr(2, 2))};
    play(g, c.uci);
    ASSERT_FALSE(g.Timer1.enabled());
    ASSERT_NE(g.state().WeissAmZug, before.WeissAmZug) << c.uci << " refused";
    EXPECT_EQ(sanOf(before, g.state(), m), c.san) << c.fen << " " << c.uci;
    const SanZug back = parseSan(before, c.san);
    EXPECT_EQ(back.fehler, SanFehler::Keiner) << c.san;
    EXPECT_EQ(back.zug, m) << c.san;
    if (std::string_view(c.uci).size() == 5) {
      EXPECT_EQ(englishLetter(back.figur), std::toupper(c.uci[4])) << c.san;
    }
  }
}

TEST(Notation, ReadingRefusesWhatTheJudgeRefusesAndWhatIsNotUnique) {
  struct Case {
    const char* fen;
    const char* san;
    SanFehler fehler;
    const char* uci;  // the move found, for Keiner
  };
  const Case cases[] = {
      {kStartFen, "Nf3!?", SanFehler::Keiner, "g1f3"},
      {kStartFen, "Nf3+", SanFehler::Keiner, "g1f3"},  // a wrong mark is not held against the move
      {kStartFen, "e5", SanFehler::Illegal, ""},
      {kStartFen, "Nd2", SanFehler::Illegal, ""},
      {kStartFen, "Ke2", SanFehler::Illegal, ""},
      {kStartFen, "O-O", SanFehler::Illegal, ""},
      {kStartFen, "e4=Q", SanFehler::Illegal, ""},
      {kStartFen, "xyz", SanFehler::Unlesbar, ""},
      {kStartFen, "e9", SanFehler::Unlesbar, ""},
      {kStartFen, "", SanFehler::Unlesbar, ""},
      {kStartFen, "Nf3Nf3Nf3Nf3", SanFehler::Unlesbar, ""},
      {kTwoKnights, "Nd2", SanFehler::Mehrdeutig, ""},
      {kTwoKnights, "N1d2", SanFehler::Mehrdeutig, ""},
      {kTwoKnights, "Nbd2", SanFehler::Keiner, "b1d2"},
      {kTwoKnights, "Nb1d2", SanFehler::Keiner, "b1d2"},
      {kPromotion, "b8", SanFehler::Unlesbar, ""},
      {kPromotion, "b8N", SanFehler::Keiner, "b7b8"},
      {kCastling, "0-0", SanFehler::Keiner, "e1g1"},
      {kCastling, "O-O-O", SanFehler::Keiner, "e1c1"},
      {kEnPassant, "exd6", SanFehler::Illegal, ""},
  };
  for (const Case& c : cases) {
    GameState s;
    placeFen(s, c.fen);
    const SanZug r = parseSan(s, c.san);
    EXPECT_EQ(r.fehler, c.fehler) << c.fen << " '" << c.san << "'";
    if (c.fehler == SanFehler::Keiner) {
      EXPECT_EQ(test::uci(r.zug), c.uci) << c.san;
    }
  }
}

// Every accepted move of every position of random games reads back as itself.
TEST(Notation, EveryMoveOfRandomGamesReadsBackAsItself) {
  std::mt19937 rng(1224);
  PollLoop loop;
  int checked = 0;
  for (int game = 0; game < 12; ++game) {
    SchachGame g(loop);
    for (int ply = 0; ply < 160; ++ply) {
      const std::vector<Move> moves = acceptedMoves(g.state());
      if (moves.empty()) break;
      for (const Move& m : moves) {
        GameState after = g.state();
        after.VonX = m.from.x;
        after.VonY = m.from.y;
        targetClick(after, m.to.x, m.to.y, true);
        const std::string san = sanOf(g.state(), after, m);
        const SanZug back = parseSan(g.state(), san);
        ASSERT_EQ(back.fehler, SanFehler::Keiner) << san;
        ASSERT_EQ(back.zug, m) << san;
        ++checked;
      }
      const Move m = moves[rng() % moves.size()];
      play(g, test::uci(m));
    }
  }
  EXPECT_GT(checked, 20000);
}

}  // namespace
}  // namespace pp::game
