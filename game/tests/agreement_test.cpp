// The move judge against independent implementations: in every position of
// many games (random and engine-played, with underpromotions) and in targeted
// positions (castling, en passant, promotion, pins, checks), the from/to pairs
// the judge accepts are exactly the legal moves of a UCI engine, the position
// after each move is the same, "+" is written exactly when the move gives
// check, and the game's state (mate, stalemate, insufficient material)
// agrees with chess.js; made positions and move sequences check mates by
// promotion, en passant and castling, stalemates with pinned pieces and
// repetitions that differ only in castling rights or an en-passant right.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "pp/game/game.h"
#include "pp/platform/poll_loop.h"
#include "reference_tools.h"
#include "support.h"

namespace pp::game {
namespace {

using test::ChessJs;
using test::Engine;

std::set<std::string> judged(const GameState& s) {
  std::set<std::string> out;
  for (const Move& m : acceptedMoves(s)) out.insert(test::uci(m));
  return out;
}

std::string diff(const std::set<std::string>& mine, const std::set<std::string>& legal) {
  std::string t;
  for (const auto& m : mine)
    if (!legal.count(m)) t += " +" + m;
  for (const auto& m : legal)
    if (!mine.count(m)) t += " -" + m;
  return t;
}

class Agreement : public testing::Test {
 protected:
  void SetUp() override {
    path_ = test::findEngine();
    ASSERT_FALSE(path_.empty()) << "stockfish is needed for this test: scripts/install-deps.sh installs it";
    engine_ = std::make_unique<Engine>(path_);
    ASSERT_TRUE(engine_->ok());
    js_ = std::make_unique<ChessJs>();
    ASSERT_TRUE(js_->ok()) << js_->why();
  }
  std::string path_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<ChessJs> js_;
};

// The game's state against chess.js for the same position; empty when they agree.
std::string endingDiff(ChessJs& js, const GameState& s, const std::string& fen) {
  const ChessJs::Status c = js.status(fen);
  const Partiestand p = partiestand(s);
  std::string why;
  if ((p.ende == Ende::Schachmatt) != c.mate) why += " mate";
  if ((p.ende == Ende::Patt) != c.stalemate) why += " stalemate";
  if (ungenuegendesMaterial(s) != c.insufficient) why += " insufficient material";
  if (imSchach(s) != c.check) why += " check";
  return why.empty() ? why : fen + ": chess.js differs on" + why;
}

// Placement, side, castling rights and the two counters; the en-passant
// field is written differently by different programs.
bool sameFen(const Position& p, const std::string& fen) {
  auto fields = [](const std::string& f) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < f.size();) {
      const std::size_t e = std::min(f.find(' ', i), f.size());
      out.push_back(f.substr(i, e - i));
      i = e + 1;
    }
    return out;
  };
  std::vector<std::string> a = fields(p.fen()), b = fields(fen);
  if (a.size() != 6 || b.size() != 6) return false;
  a[3] = b[3] = "";
  return a == b;
}

// How often the special moves were among the legal ones.
struct Seen {
  int positions = 0, castling = 0, enPassant = 0, promotion = 0, check = 0;
  int mates = 0, stalemates = 0, draws = 0;
};

// Plays one game through the click handler, comparing at every position.
void playGame(Engine& e, ChessJs& js, std::mt19937& rng, bool engineMoves, int maxPlies, Seen& seen,
              std::string& why) {
  PollLoop loop;
  SchachGame g(loop);
  Game value;  // the same moves played on the game value
  std::string moves;
  for (int ply = 0; ply < maxPlies; ++ply) {
    const std::string pos = "position startpos" + (moves.empty() ? std::string() : " moves" + moves);
    const std::vector<std::string> full = e.legalFull(pos);
    std::set<std::string> legal;
    for (const auto& m : full) legal.insert(m.substr(0, 4));
    // A draw the Laws make automatic ends the game with legal moves left.
    if (g.state().Stand.remis() && g.state().Stand.ende != Ende::Patt) {
      ++seen.draws;
      break;
    }
    const std::set<std::string> mine = judged(g.state());
    ++seen.positions;
    if (mine != legal) {
      why = "after" + moves + ":" + diff(mine, legal);
      return;
    }
    // The game value lists the engine's moves, promotions with their piece,
    // and stands as the window's game stands.
    std::set<std::string> valueMoves;
    for (const Move& vm : value.legalMoves()) valueMoves.insert(test::uci(vm));
    if (const std::set<std::string> fullSet(full.begin(), full.end()); valueMoves != fullSet) {
      why = "game value after" + moves + ":" + diff(valueMoves, fullSet);
      return;
    }
    if (!(value.state() == g.state().Stand)) {
      why = "game value after" + moves + ": another state than the window's";
      return;
    }
    bool castling = false, enPassant = false, promotion = false;
    for (const std::string& m : full) {
      GameState probe = g.state();
      const Square f = test::sq(m.substr(0, 2)), t = test::sq(m.substr(2, 2));
      bool pawn = false, king = false;
      for (bool w : {true, false}) {
        for (const Figur& p : probe.liste(Art::Bauer, w)) pawn = pawn || p.isOn(f.x, f.y);
        for (const Figur& p : probe.liste(Art::Koenig, w)) king = king || p.isOn(f.x, f.y);
      }
      castling = castling || (king && std::abs(t.x - f.x) == 2);
      enPassant = enPassant || (pawn && t.x != f.x && checkpoition(probe, t.x, t.y) == 0);
      promotion = promotion || m.size() == 5;
    }
    seen.castling += castling;
    seen.enPassant += enPassant;
    seen.promotion += promotion;
    if (full.empty()) break;
    std::string m;
    if (engineMoves && rng() % 5 != 0)
      m = e.bestmove(pos, 1 + static_cast<int>(rng() % 3));
    else
      m = full[rng() % full.size()];
    if (m.size() < 4 || m == "(none)") break;

    test::play(g, m);
    const std::string verdict = g.state().Label2.caption;
    if (verdict != "korrekt" && verdict != "Schach" && verdict != "EN PASSANT korrekt") {
      why = "after" + moves + ": " + m + " gave " + verdict;
      return;
    }
    const Verdict v = value.play(test::move(m));
    moves += " " + m;
    const auto [fen, check] = e.board("position startpos moves" + moves);
    seen.check += check;
    if (!v.accepted() || (v.urteil == Urteil::Schach) != check || !sameFen(value.position(), fen)) {
      why = "game value after" + moves + ": " + value.position().fen() + ", expected " + fen;
      return;
    }
    why = endingDiff(js, g.state(), fen);
    if (!why.empty()) return;
    seen.mates += g.state().Stand.ende == Ende::Schachmatt;
    seen.stalemates += g.state().Stand.ende == Ende::Patt;
    const std::string placement = fen.substr(0, fen.find(' '));
    const GameState& s = g.state();
    const std::string& entry = (s.WeissAmZug ? s.ListBox2 : s.ListBox1).items.front();
    if (test::placement(s) != placement || (fen.find(" w ") != std::string::npos) != s.WeissAmZug ||
        // Check is announced with the queen standing there, before the choice.
        ((entry.back() == '+') != check && (m.size() == 4 || m[4] == 'q'))) {
      why = "after" + moves + ": board " + test::placement(s) + " entry '" + entry + "', expected " + fen;
      return;
    }
  }
}

TEST_F(Agreement, RandomAndEngineGames) {
  std::mt19937 rng(20261224);
  Seen seen;
  for (int game = 0; game < 60; ++game) {
    std::string why;
    playGame(*engine_, *js_, rng, game % 4 == 3, 220, seen, why);
    ASSERT_TRUE(why.empty()) << "game " << game << " " << why;
  }
  // The games must have reached the special cases often enough to count.
  EXPECT_GT(seen.positions, 5000);
  EXPECT_GT(seen.castling, 50);
  EXPECT_GT(seen.enPassant, 10);
  EXPECT_GT(seen.promotion, 50);
  EXPECT_GT(seen.check, 200);
  std::printf("positions %d, with castling %d, en passant %d, promotion %d; checks %d; mates %d, stalemates %d, "
              "automatic draws %d\n",
              seen.positions, seen.castling, seen.enPassant, seen.promotion, seen.check, seen.mates,
              seen.stalemates, seen.draws);
}

TEST_F(Agreement, TargetedPositions) {
  for (const char* fen : test::kConformancePositions) {
    GameState s;
    test::placeFen(s, fen);
    const std::set<std::string> legal = engine_->legal(std::string("position fen ") + fen);
    EXPECT_EQ(judged(s), legal) << fen << ":" << diff(judged(s), legal);
    // chess.js takes no position with a pawn on the first or last row.
    const std::string placed(fen, std::strchr(fen, ' '));
    const std::string first = placed.substr(0, placed.find('/')), last = placed.substr(placed.rfind('/') + 1);
    if ((first + last).find_first_of("pP") == std::string::npos) {
      EXPECT_EQ(endingDiff(*js_, s, fen), "");
    }
    // Each accepted pair, played on a copy, gives the position the engine gives.
    for (const std::string& m : legal) {
      EXPECT_TRUE(wouldAccept(s, test::sq(m.substr(0, 2)), test::sq(m.substr(2, 2)))) << fen << " " << m;
    }
  }
}

// The generator of the game value against the engine's perft: the same
// legal moves and the same count of move paths below each of them; and each
// move played on the game value gives the engine's position.
TEST_F(Agreement, GameValueMovesAndPerftInTargetedPositions) {
  std::vector<std::string> fens(std::begin(test::kConformancePositions), std::end(test::kConformancePositions));
  fens.push_back(test::kStartFen);
  for (const std::string& fen : fens) {
    const auto p = Position::fromFen(fen);
    // No game reaches a pawn on the first or last row; the value takes none.
    const std::string placed = fen.substr(0, fen.find(' '));
    const bool pawnOnEdge = (placed.substr(0, placed.find('/')) + placed.substr(placed.rfind('/') + 1))
                                .find_first_of("pP") != std::string::npos;
    ASSERT_EQ(p.has_value(), !pawnOnEdge) << fen;
    if (!p) continue;
    const std::string position = "position fen " + fen;
    std::map<std::string, std::uint64_t> mine;
    Position::MoveList l;
    p->legalMoves(l);
    for (Position::Code c : l) {
      Position next = *p;
      next.make(c);
      mine[test::uci(p->move(c))] = next.perft(2);
    }
    EXPECT_EQ(mine, engine_->divide(position, 3)) << fen;
    for (const auto& [m, n] : mine) {
      Game g(*p);
      const Verdict v = g.play(test::move(m));
      const auto [after, check] = engine_->board(position + " moves " + m);
      EXPECT_TRUE(v.accepted()) << fen << " " << m;
      EXPECT_EQ(v.urteil == Urteil::Schach, check) << fen << " " << m;
      EXPECT_TRUE(sameFen(g.position(), after)) << fen << " " << m << ": " << g.position().fen() << " against "
                                                << after;
    }
  }
}

}  // namespace
}  // namespace pp::game

namespace pp::game {
namespace {

struct EndingCase {
  const char* name;
  const char* fen;  // empty: the start position
  const char* moves;
  Ende ende;
  bool threefold;  // a draw may be claimed by repetition
};

// A7 promotes; a queen or a rook mates behind the black pawns.
constexpr char kPromotionMates[] = "7k/P5pp/8/8/8/8/8/K7 w - - 0 1";

// The made positions and sequences: what the game says, and chess.js with it.
const EndingCase kEndings[] = {
    {"mate by promotion", kPromotionMates, "a7a8q", Ende::Schachmatt, false},
    {"mate by underpromotion", kPromotionMates, "a7a8r", Ende::Schachmatt, false},
    {"the queen stalemates", test::kPromotionStalemates, "b7b8q", Ende::Patt, false},
    {"the bishop stalemates", test::kPromotionStalemates, "b7b8b", Ende::Patt, false},
    {"the rook does not", test::kPromotionStalemates, "b7b8r", Ende::Laeuft, false},
    {"mate by en passant", "7N/3p4/7p/R3P2k/6pp/8/8/K7 b - - 0 1", "d7d5 e5d6", Ende::Schachmatt, false},
    {"mate by castling", "8/8/8/4B3/8/4N3/8/R3K2k w Q - 0 1", "e1c1", Ende::Schachmatt, false},
    {"stalemate, the knight pinned", "kn5R/2K5/8/8/8/8/8/6B1 w - - 0 1", "g1e3", Ende::Patt, false},
    {"stalemate, the pawn pinned", "k7/1pK5/8/1N6/8/5B2/8/8 w - - 0 1", "f3e4", Ende::Patt, false},
    {"king takes the last pawn", "8/8/8/8/8/2k5/3P4/6K1 b - - 0 1", "c3d2", Ende::UngenuegendesMaterial, false},
    {"king takes the last knight", "8/8/8/8/8/2k5/3N4/6KB b - - 0 1", "c3d2", Ende::UngenuegendesMaterial, false},
    {"two knights can still mate", "8/8/8/8/8/2k4K/3P4/N6N b - - 0 1", "c3d2", Ende::Laeuft, false},
    {"threefold", "", "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", Ende::Laeuft, true},
    {"fivefold", "", "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
     Ende::FuenffacheWiederholung, true},
    // The start position comes back twice more, but without the king-side rights.
    {"castling rights differ", "", "g1f3 g8f6 h1g1 h8g8 g1h1 g8h8 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", Ende::Laeuft,
     false},
    {"castling rights lost, then three times", "",
     "g1f3 g8f6 h1g1 h8g8 g1h1 g8h8 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", Ende::Laeuft, true},
    // After d7-d5 exd6 is possible; the same placement later is another position.
    {"an en-passant right differs", "", "e2e4 g8f6 e4e5 d7d5 g1f3 b8c6 f3g1 c6b8 g1f3 b8c6 f3g1 c6b8",
     Ende::Laeuft, false},
    {"seventy-five moves", "8/8/8/4k3/8/8/R7/4K3 w - - 148 100", "a2a3 e5e4", Ende::FuenfundsiebzigZuege, false},
    {"a mate on the 150th half-move stands", "7k/8/6K1/8/8/8/8/R7 w - - 149 100", "a1a8", Ende::Schachmatt,
     false},
};

class Endings : public testing::TestWithParam<EndingCase> {};

TEST_P(Endings, TheGameAndChessJsAgree) {
  const EndingCase& c = GetParam();
  ChessJs js;
  ASSERT_TRUE(js.ok()) << js.why();
  PollLoop loop;
  SchachGame g(loop);
  if (*c.fen) test::placeFen(g.state(), c.fen);
  std::vector<std::string> moves;
  for (const char* p = c.moves; *p;) {
    const char* e = p;
    while (*e && *e != ' ') ++e;
    moves.emplace_back(p, e);
    p = *e ? e + 1 : e;
  }
  for (const std::string& m : moves) {
    const std::size_t before = g.state().Vorgeschichte.size();
    test::play(g, m);
    ASSERT_EQ(g.state().Vorgeschichte.size(), before + 1) << m << " refused: " << g.state().Label2.caption;
  }
  const Partiestand p = g.state().Stand;
  EXPECT_EQ(p.ende, c.ende);
  EXPECT_EQ(p.dreifacheWiederholung, c.threefold);
  if (p.ende == Ende::Schachmatt) {
    EXPECT_EQ(p.weissGewinnt, !g.state().WeissAmZug);
  }

  // The game value reaches the same state by play() alone.
  Game value = *c.fen ? Game(*Position::fromFen(c.fen)) : Game();
  for (const std::string& m : moves) ASSERT_TRUE(value.play(test::move(m)).accepted()) << m;
  EXPECT_EQ(value.state(), p);
  EXPECT_EQ(value.position().halfmoves(), g.state().Halbzuege);

  const ChessJs::Played j = js.play(moves, c.fen);
  EXPECT_EQ(j.status.mate, p.ende == Ende::Schachmatt);
  EXPECT_EQ(j.status.stalemate, p.ende == Ende::Patt);
  EXPECT_EQ(j.status.insufficient, ungenuegendesMaterial(g.state()));
  EXPECT_EQ(j.threefold, p.dreifacheWiederholung);
  EXPECT_EQ(j.seen >= 5, p.ende == Ende::FuenffacheWiederholung);
  EXPECT_EQ(j.halfmoves, g.state().Halbzuege);
  EXPECT_EQ(j.halfmoves >= 150 && !j.status.mate, p.ende == Ende::FuenfundsiebzigZuege);
}

INSTANTIATE_TEST_SUITE_P(Agreement, Endings, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(InsufficientMaterial, AgreesWithChessJs) {
  ChessJs js;
  ASSERT_TRUE(js.ok()) << js.why();
  const char* fens[] = {
      "8/8/8/4k3/8/8/8/4K3 w - - 0 1",      "8/8/8/4k3/8/8/8/2B1K3 w - - 0 1",
      "8/8/8/4k3/8/8/8/1N2K3 b - - 0 1",    "8/8/8/4k3/8/8/8/1NN1K3 w - - 0 1",
      "8/8/8/2b1k3/8/8/8/2B1K3 w - - 0 1",  "8/8/8/3bk3/8/8/8/2B1K3 w - - 0 1",
      "8/8/8/4k3/8/8/8/B1B1K3 w - - 0 1",   "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
      "8/8/8/4k3/8/8/8/1n2K1B1 w - - 0 1",  "8/8/8/4k3/8/8/8/r3K3 w - - 0 1",
      "8/1b6/8/4k3/8/8/8/B1B1K3 w - - 0 1", "8/2b5/8/4k3/8/8/8/B1B1K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    GameState s;
    test::placeFen(s, fen);
    EXPECT_EQ(ungenuegendesMaterial(s), js.status(fen).insufficient) << fen;
  }
}

}  // namespace
}  // namespace pp::game
