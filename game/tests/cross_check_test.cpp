// The game value against the window's judge: in the same positions both
// accept the same from/to pairs, refuse every other pair for the same
// reason, see the same castling and en-passant rights, and judge the game's
// state alike; games played on both stay alike move by move and write and
// read their moves' SAN alike.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "pp/game/game.h"
#include "pp/game/notation.h"
#include "pp/platform/poll_loop.h"
#include "support.h"

namespace pp::game {
namespace {

std::set<std::pair<int, int>> pairsOf(const std::vector<Move>& moves) {
  std::set<std::pair<int, int>> out;
  for (const Move& m : moves) out.insert({squareIndex(m.from), squareIndex(m.to)});
  return out;
}

// Empty when the two judges agree on s / p; else what differs. `all`: every
// from/to pair is asked for its refusal, else only those from a piece.
std::string differences(const GameState& s, const Game& g, bool refusals, bool all) {
  std::string why;
  const Position& p = g.position();
  if (fenPlacement(s) != p.fen().substr(0, p.fen().find(' '))) why += " placement";
  if (s.WeissAmZug != p.whiteToMove()) why += " side";
  if (rochaderechte(s) != p.castling()) why += " castling";
  if (enPassantLinie(s) != p.enPassantColumn()) why += " en passant";
  if (s.Halbzuege != p.halfmoves()) why += " half-moves";
  if (!(partiestand(s) == g.state())) why += " state";
  if (imSchach(s) != p.inCheck()) why += " check";
  if (ungenuegendesMaterial(s) != ungenuegendesMaterial(p)) why += " material";
  if (pairsOf(acceptedMoves(s)) != pairsOf(g.legalMoves())) why += " moves";
  for (int from = 0; from < 64 && refusals; ++from) {
    if (!all && !p.at(from)) continue;
    for (int to = 0; to < 64; ++to) {
      const Square f = squareOf(from), t = squareOf(to);
      const Ablehnung old = ablehnungsgrund(s, f, t), now = g.refusal(Move{f, t});
      if (old != now)
        why += " refusal " + squareText(f.x, f.y) + squareText(t.x, t.y) + " " +
               std::to_string(static_cast<int>(old)) + "/" + std::to_string(static_cast<int>(now));
    }
  }
  return why;
}

TEST(CrossCheck, ConformancePositions) {
  for (const char* fen : test::kConformancePositions) {
    const auto p = Position::fromFen(fen);
    if (!p) continue;  // a pawn on the edge row, which only the window takes
    GameState s;
    test::placeFen(s, fen);
    s.Stand = partiestand(s);
    EXPECT_EQ(differences(s, Game(*p), true, true), "") << fen;
  }
}

// Random games played on both, with every promotion piece; the window's
// game decides each move, the value must follow.
TEST(CrossCheck, RandomGamesPlayedOnBoth) {
  std::mt19937 rng(190419);
  int promotions = 0, enPassant = 0, castlings = 0;
  for (int game = 0; game < 12; ++game) {
    PollLoop loop;
    SchachGame w(loop);
    Game g;
    for (int ply = 0; ply < 240; ++ply) {
      const std::string why = differences(w.state(), g, ply % 16 == 0, ply % 64 == 0);
      ASSERT_EQ(why, "") << "game " << game << " ply " << ply;
      const std::vector<Move> moves = g.legalMoves();
      if (moves.empty()) break;
      // Castling and en passant are rare among random moves: taken when offered.
      std::vector<Move> special;
      for (const Move& c : moves) {
        const auto code = g.position().legal(c);
        if (g.position().isCastling(*code) || g.position().isEnPassant(*code)) special.push_back(c);
      }
      const Move m = !special.empty() && rng() % 2 ? special[rng() % special.size()] : moves[rng() % moves.size()];
      castlings += g.position().at(m.from)->art == Art::Koenig && std::abs(m.to.x - m.from.x) == 2;
      const Position before = g.position();
      const Stellung windowBefore = w.state();
      const Verdict v = g.play(m);
      test::play(w, test::uci(m));
      // SAN written and read alike on both boards.
      const std::string san = sanOf(before, m);
      EXPECT_EQ(san, sanOf(windowBefore, w.state(), Move{m.from, m.to})) << test::uci(m);
      const SanZug read = parseSan(before, san), windowRead = parseSan(windowBefore, san);
      EXPECT_EQ(read.fehler, SanFehler::Keiner) << san;
      EXPECT_EQ(read.zug, m) << san;
      EXPECT_EQ(windowRead.zug.from, m.from) << san;
      EXPECT_EQ(windowRead.zug.to, m.to) << san;
      ASSERT_TRUE(v.accepted());
      ASSERT_TRUE(accepted(w.state().Zugurteil)) << test::uci(m);
      promotions += m.promotes();
      enPassant += v.enPassant;
      // Check is announced alike, except that the window announces it with
      // the queen standing there, before the choice ends.
      if (!m.promotes() || m.promotion == Art::Dame) {
        EXPECT_EQ(w.state().Zugurteil, v.urteil) << test::uci(m);
      }
    }
  }
  EXPECT_GT(promotions, 10);
  EXPECT_GT(enPassant, 0);
  EXPECT_GT(castlings, 0);
}

}  // namespace
}  // namespace pp::game
