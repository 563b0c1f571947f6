// Typed moves read against a position: one table of entries in both piece
// letters and in coordinates, and the completion of a prefix.
#include "pp/game/move_entry.h"

#include <gtest/gtest.h>

#include "support.h"

namespace pp::game {
namespace {

using test::sq;
using test::uci;

GameState at(const char* fen) {
  GameState g;
  placeFen(g, fen);
  return g;
}

// After 1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5: both sides may castle short.
constexpr char kItalian[] = "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
// Knights on b1 and f1 both reach d2; rooks on a1 and a5 both reach a3; the
// bishop on c4 checks from b5.
constexpr char kTwins[] = "4k3/8/8/R7/2B5/8/8/RN2KN2 w - - 0 1";
// White's pawn on e5 may take d5 en passant; the king may not castle through
// f1, which the bishop on a6 covers.
constexpr char kThrough[] = "4k3/8/b7/3pP3/8/8/8/4K2R w K d6 0 2";
// A white pawn on e7 before promotion: the king on e8 blocks it, the rook on
// d8 may be taken.
constexpr char kPromote[] = "3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1";

struct Case {
  const char* fen;
  const char* typed;
  EingabeFehler fehler;
  const char* move;  // uci, or the candidates joined by blanks for Mehrdeutig
  Buchstaben buchstaben = Buchstaben::Englisch;
  std::optional<Art> figur = std::nullopt;
};

TEST(MoveEntry, TypedEntriesAndWhatTheyName) {
  using enum EingabeFehler;
  const Case cases[] = {
      // SAN in both letters, the pawn's target alone, coordinates.
      {test::kStartFen, "Nf3", Keiner, "g1f3"},
      {test::kStartFen, "Sf3", Keiner, "g1f3", Buchstaben::Deutsch},
      {test::kStartFen, "nf3", Keiner, "g1f3"},
      {test::kStartFen, "e4", Keiner, "e2e4"},
      {test::kStartFen, "E4", Keiner, "e2e4"},
      {test::kStartFen, "g1f3", Keiner, "g1f3"},
      {test::kStartFen, "G1-F3", Keiner, "g1f3"},
      {test::kStartFen, "g1-f3", Keiner, "g1f3"},
      {test::kStartFen, "S G1 - F3", Keiner, "g1f3", Buchstaben::Deutsch},  // as the move list writes it
      {test::kStartFen, "B E2 - E4", Keiner, "e2e4"},                       // "B" of the list: a pawn
      {test::kStartFen, "D2-D4", Keiner, "d2d4"},                           // "D" as a file, not a queen
      {test::kStartFen, "e5", Illegal, ""},
      {test::kStartFen, "Nf4", Illegal, ""},
      {test::kStartFen, "Bc4", Illegal, ""},  // the bishop is shut in
      {test::kStartFen, "e2e5", Illegal, ""},
      {test::kStartFen, "e7e5", Illegal, ""},  // Black's pawn while White is to move
      {test::kStartFen, "hallo", Unverstanden, ""},
      {test::kStartFen, "Zf3", Unverstanden, ""},
      {test::kStartFen, "i9", Unverstanden, ""},
      {test::kStartFen, "   ", Leer, ""},
      // Captures: the mark must be right when typed, need not be typed.
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "exd5", Keiner, "e4d5"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e:d5", Keiner, "e4d5"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e4xd5", Keiner, "e4d5"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "d5", Illegal, ""},  // no pawn on the d file
      {test::kStartFen, "Nxf3", Illegal, ""},
      // Ambiguity, and disambiguation by file and by rank.
      {kTwins, "Nd2", Mehrdeutig, "b1d2 f1d2"},
      {kTwins, "Sd2", Mehrdeutig, "b1d2 f1d2", Buchstaben::Deutsch},
      {kTwins, "Nbd2", Keiner, "b1d2"},
      {kTwins, "Sfd2", Keiner, "f1d2", Buchstaben::Deutsch},
      {kTwins, "Ra3", Mehrdeutig, "a1a3 a5a3"},
      {kTwins, "R1a3", Keiner, "a1a3"},
      {kTwins, "T5a3", Keiner, "a5a3", Buchstaben::Deutsch},
      {kTwins, "Ra1a3", Keiner, "a1a3"},
      // Check marks typed or not, right or not.
      {kTwins, "Bb5", Keiner, "c4b5"},
      {kTwins, "Bb5+", Keiner, "c4b5"},
      {kTwins, "Lb5+", Keiner, "c4b5", Buchstaben::Deutsch},
      {kTwins, "Bd5+", Keiner, "c4d5"},
      {kTwins, "Bd5#!?", Keiner, "c4d5"},
      // Castling in every spelling; not through an attacked square.
      {kItalian, "O-O", Keiner, "e1g1"},
      {kItalian, "0-0", Keiner, "e1g1"},
      {kItalian, "o-o", Keiner, "e1g1"},
      {kItalian, "e1g1", Keiner, "e1g1"},
      {kItalian, "Kg1", Keiner, "e1g1"},
      {kItalian, "O-O-O", Illegal, ""},
      {kThrough, "O-O", Illegal, ""},
      {kThrough, "0-0", Illegal, ""},
      // En passant.
      {kThrough, "exd6", Keiner, "e5d6"},
      {kThrough, "exd6e.p.", Keiner, "e5d6"},
      {kThrough, "e5d6", Keiner, "e5d6"},
      {kThrough, "e6", Keiner, "e5e6"},
      // Promotion: the piece in either letters, or none (the choice runs).
      {kPromote, "e8=Q", Illegal, ""},
      {kPromote, "exd8=Q", Keiner, "e7d8", Buchstaben::Englisch, Art::Dame},
      {kPromote, "exd8=D", Keiner, "e7d8", Buchstaben::Deutsch, Art::Dame},
      {kPromote, "exd8N", Keiner, "e7d8", Buchstaben::Englisch, Art::Springer},
      {kPromote, "exd8=S+", Keiner, "e7d8", Buchstaben::Deutsch, Art::Springer},
      {kPromote, "e7d8r", Keiner, "e7d8", Buchstaben::Englisch, Art::Turm},
      {kPromote, "e7d8=L", Keiner, "e7d8", Buchstaben::Deutsch, Art::Laeufer},
      {kPromote, "exd8", Keiner, "e7d8"},
      {kPromote, "Ke2", Keiner, "e1e2"},
      {kPromote, "Ke2=Q", Illegal, ""},  // a promotion piece for a king's move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " / " + c.typed);
    const GameState g = at(c.fen);
    const Zugeingabe z = readMoveEntry(g, c.typed);
    EXPECT_EQ(z.fehler, c.fehler);
    if (c.fehler == Keiner) {
      EXPECT_EQ(uci(z.zug), c.move);
      EXPECT_EQ(z.buchstaben, c.buchstaben);
      EXPECT_EQ(z.figur, c.figur);
      EXPECT_EQ(z.umwandlung, c.fen == std::string(kPromote) && z.zug.from.y == 7);
    }
    if (c.fehler == Mehrdeutig) {
      std::string joined;
      for (const Move& m : z.kandidaten) joined += (joined.empty() ? "" : " ") + uci(m);
      EXPECT_EQ(joined, c.move);
      EXPECT_EQ(z.buchstaben, c.buchstaben);
    }
  }
}

TEST(MoveEntry, BlackToMoveAndTheJudgesReasonForTypedSquares) {
  GameState g = at("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_EQ(uci(readMoveEntry(g, "e5").zug), "e7e5");
  EXPECT_EQ(uci(readMoveEntry(g, "Sc6").zug), "b8c6");
  EXPECT_EQ(readMoveEntry(g, "e4").fehler, EingabeFehler::Illegal);
  // Both squares typed: why the judge refuses it.
  EXPECT_EQ(readMoveEntry(g, "d8d5").grund, Ablehnung::abWegVersperrt);
  EXPECT_EQ(readMoveEntry(g, "g8g6").grund, Ablehnung::abZugregel);
  EXPECT_EQ(readMoveEntry(g, "d2d3").grund, Ablehnung::abAndereSeite);
  GameState through = at(kThrough);
  EXPECT_NE(readMoveEntry(through, "e1g1").grund, Ablehnung::abKeine);
  // Once the game is over, every entry says so.
  GameState mate = at("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  mate.Stand = partiestand(mate);
  ASSERT_TRUE(mate.Stand.vorbei());
  EXPECT_EQ(readMoveEntry(mate, "e4").grund, Ablehnung::abPartieVorbei);
}

TEST(MoveEntry, SanInEitherLetters) {
  const GameState twins = at(kTwins);
  EXPECT_EQ(sanIn(twins, {sq("b1"), sq("d2")}, Buchstaben::Englisch), "Nbd2");
  EXPECT_EQ(sanIn(twins, {sq("b1"), sq("d2")}, Buchstaben::Deutsch), "Sbd2");
  EXPECT_EQ(sanIn(twins, {sq("c4"), sq("b5")}, Buchstaben::Deutsch), "Lb5+");
  const GameState promote = at(kPromote);
  EXPECT_EQ(sanIn(promote, {sq("e7"), sq("d8")}, Buchstaben::Englisch), "exd8=Q+");
  EXPECT_EQ(sanIn(promote, {sq("e7"), sq("d8")}, Buchstaben::Deutsch, Art::Turm), "exd8=T+");
  EXPECT_EQ(sanIn(promote, {sq("e7"), sq("d8")}, Buchstaben::Deutsch, Art::Springer), "exd8=S");
  EXPECT_EQ(sanIn(at(kItalian), {sq("e1"), sq("g1")}, Buchstaben::Deutsch), "O-O");
}

TEST(MoveEntry, ATabCompletesAPrefixThatFitsOneMove) {
  struct Completion {
    const char* fen;
    const char* prefix;
    const char* text;  // empty: no completion
    std::size_t fitting;
  };
  const Completion cases[] = {
      {test::kStartFen, "Nf", "Nf3", 1},
      {test::kStartFen, "Sf", "Sf3", 1},
      {test::kStartFen, "N", "", 4},
      {test::kStartFen, "g1f", "g1f3", 1},
      {test::kStartFen, "G1-F", "G1-F3", 1},
      {test::kStartFen, "g1", "", 2},
      {test::kStartFen, "e", "", 2},
      {test::kStartFen, "a3", "a3", 1},
      {test::kStartFen, "Q", "", 0},
      {test::kStartFen, "", "", 0},
      {kItalian, "O-", "O-O", 1},
      {kItalian, "0-", "0-0", 1},
      {kTwins, "Nb", "Nbd2", 1},
      {kTwins, "Sbd", "Sbd2", 1},
      {kTwins, "Bb", "", 2},
      {kTwins, "Bb5", "Bb5+", 1},
      {kPromote, "exd8=", "", 4},
      {kPromote, "exd8=S", "exd8=S", 1},
      {kPromote, "exd8=T", "exd8=T+", 1},
  };
  for (const Completion& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " / " + c.prefix);
    const Vervollstaendigung v = completeMoveEntry(at(c.fen), c.prefix);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.moves.size(), c.fitting);
    // What a completion gives is read back as the same move.
    if (!v.text.empty()) {
      EXPECT_EQ(readMoveEntry(at(c.fen), v.text).fehler, EingabeFehler::Keiner);
    }
  }
}

}  // namespace
}  // namespace pp::game
