// Reading PGN: what real files hold around the moves, and hostile text,
// which must end in a clear verdict, never in a crash, a hang or a game file
// that does not replay.
#include "pp/files/pgn.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pp/files/game_files.h"

namespace pp::files {
namespace {

// Moves of a game file's bytes, without the clock and rotation lines.
std::string movesOf(const std::string& kvz) { return kvz.substr(0, kvz.find("Zeit")); }

TEST(PgnRead, WhatRealFilesHoldAroundTheMoves) {
  const std::string text =
      "\xEF\xBB\xBF[Event \"Club \\\"Nord\\\" \\\\ 2026\"]\r\n[White \"Anna\"]\r\n[Black \"Bernd\"]\r\n\r\n"
      "1.e4 {a comment with 1-0 inside} e5 2.Nf3 $14 Nc6!? 3.Bc4 Nf6 4.O-O (4.Ng5 d5 (4...Bc5)) 4...Bc5 "
      "5.d3 0-0 6. Nc3 ; the rest of the line 7. h3\r\n6...d6 7.Bg5 {[%clk 0:03:07.5]} h6 {[%clk 1:02:03]} *\r\n";
  const PgnImport p = pgnImport(text);
  ASSERT_EQ(p.fehler, PgnFehler::Keiner);
  EXPECT_EQ(p.white, "Anna");
  EXPECT_EQ(p.black, "Bernd");
  EXPECT_EQ(p.kvz,
            "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\nL F1 - C4\r\nS G8 - F6\r\nK E1 - G1\r\n"
            "L F8 - C5\r\nB D2 - D3\r\nK E8 - G8\r\nS B1 - C3\r\nB D7 - D6\r\nL C1 - G5\r\nB H7 - H6\r\n"
            "Zeit wei\xDF: 00:03:07\r\nZeit schwarz: 01:02:03\r\nInvers: NEIN\r\n");
}

TEST(PgnRead, PromotionsKeepTheirPieceAndTheGameItsEnd) {
  // White takes on g8 and becomes a knight: the piece is kept in the file.
  const PgnImport p = pgnImport("1. h4 g5 2. hxg5 h6 3. gxh6 Nf6 4. h7 Ng8 5. hxg8=N Rxg8 *");
  ASSERT_EQ(p.fehler, PgnFehler::Keiner);
  EXPECT_NE(p.kvz.find("B H7 x G8=S\r\n"), std::string::npos) << p.kvz;
  // Nothing is read after the game is over.
  const PgnImport late = pgnImport("1. f3 e5 2. g4 Qh4# 3. e4 *");
  EXPECT_EQ(late.fehler, PgnFehler::Illegal);
  EXPECT_EQ(late.zugnummer, 3);
}

// Every game of a file, read once in order, is what reading each by its
// number gives; a refused game keeps its place and its reason.
TEST(PgnRead, AllGamesInFileOrder) {
  const std::string games[] = {
      "[White \"A\"]\n\n1. e4 e5 2. Nf3 *\n",
      "[White \"B\"]\n\n1. e4 e5 2. Ke3 *\n",                      // illegal
      "[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]\n\n1. Kd2 *\n",      // set-up position
      "1. h4 g5 2. hxg5 h6 3. gxh6 Nf6 4. h7 Ng8 5. hxg8=B 1-0\n",
      "1. f3 e5 2. g4 Qh4# 0-1\n",
  };
  std::string text;
  for (const auto& g : games) text += g + "\n";
  const std::vector<PgnImport> all = pgnImportAll(text);
  ASSERT_EQ(all.size(), std::size(games));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const PgnImport one = pgnImport(text, i + 1);
    EXPECT_EQ(all[i].fehler, one.fehler) << i;
    EXPECT_EQ(all[i].kvz, one.kvz) << i;
    EXPECT_EQ(all[i].zugnummer, one.zugnummer) << i;
    EXPECT_EQ(all[i].white, one.white) << i;
  }
  EXPECT_EQ(all[1].fehler, PgnFehler::Illegal);
  EXPECT_EQ(all[1].zugnummer, 2);
  EXPECT_EQ(all[2].fehler, PgnFehler::FenStellung);
  EXPECT_NE(all[3].kvz.find("B H7 x G8=L\r\n"), std::string::npos) << all[3].kvz;
  EXPECT_EQ(all[4].fehler, PgnFehler::Keiner);

  // A broken text ends the list where the reading stopped.
  const std::vector<PgnImport> broken = pgnImportAll(games[0] + "\n1. e4 {never closed\n");
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0].fehler, PgnFehler::Keiner);
  EXPECT_EQ(broken[1].fehler, PgnFehler::Syntax);
  EXPECT_EQ(pgnImportAll(std::string(kMaxPgnSize + 1, ' ')).front().fehler, PgnFehler::ZuGross);
  EXPECT_TRUE(pgnImportAll("").empty());
}

TEST(PgnRead, BoundsAreVerdictsNotCrashes) {
  EXPECT_EQ(pgnImport(std::string(kMaxPgnSize + 1, ' ')).fehler, PgnFehler::ZuGross);
  std::string dance;
  for (std::size_t i = 0; i < kMaxPgnHalfMoves / 4 + 1; ++i) dance += "Nf3 Nf6 Ng1 Ng8 ";
  EXPECT_EQ(pgnImport(dance + "*").fehler, PgnFehler::ZuLang);
  EXPECT_EQ(pgnImport(std::string(1u << 20, '(')).fehler, PgnFehler::Syntax);
  EXPECT_EQ(pgnImport(std::string(1u << 20, '[')).fehler, PgnFehler::Syntax);
  EXPECT_EQ(pgnImport("1. " + std::string(100000, 'N')).fehler, PgnFehler::Unlesbar);
  EXPECT_EQ(pgnImport("").fehler, PgnFehler::KeinePartie);
  EXPECT_EQ(pgnImport("1. e4 *", 0).fehler, PgnFehler::KeinePartie);
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "[Event \"x\"]\n\n1. e4 *\n\n";
  const PgnImport last = pgnImport(many, 5000);
  EXPECT_EQ(last.fehler, PgnFehler::Keiner);
  const PgnImport beyond = pgnImport(many, 5001);
  EXPECT_EQ(beyond.fehler, PgnFehler::KeinePartie);
  EXPECT_EQ(beyond.partien, 5000u);
}

// Whatever is taken from mangled text is a game the program replays whole.
TEST(PgnRead, MangledTextGivesAVerdictOrAGameThatReplays) {
  const std::string good =
      "[Event \"x\"]\n[White \"A\"]\n\n1. d4 {c} d5 2. c4 (2. Nf3) e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 "
      "Nbd7 7. Rc1 c6 8. Bd3 dxc4 9. Bxc4 Nd5 10. Bxe7 Qxe7 11. O-O Nxc3 12. Rxc3 e5 13. Qc2 exd4 1-0\n";
  std::mt19937 rng(7);
  const std::string alphabet = "abcdefgh12345678NBRQKOx=+#-.{}()[]\";$ \n\r\t\x1A%!?*/0\xFF";
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string t = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: t.erase(at, 1 + rng() % 8); break;
        default: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      }
    }
    const PgnImport p = pgnImport(t);
    if (p.fehler != PgnFehler::Keiner) continue;
    ++accepted;
    HeadlessGame h;
    h.files.replay(p.kvz, true);
    ASSERT_TRUE(h.files.refusedLines().empty()) << t;
    ASSERT_EQ(movesOf(h.files.fileBytes()), movesOf(p.kvz)) << t;
  }
  EXPECT_GT(accepted, 100);
}

TEST(PgnWrite, TagsAreEscapedAndLinesStayShort) {
  PgnTags tags;
  tags.white = "Anna \"die Große\" \\ Nord\nzweite Zeile";
  tags.date = "2026.12.24";
  std::vector<std::string> white, black;
  for (int i = 0; i < 30; ++i) {
    white.insert(white.begin(), i % 2 ? "S F3 - G1" : "S G1 - F3");
    black.insert(black.begin(), i % 2 ? "S F6 - G8" : "S G8 - F6");
  }
  // Played so (move checking off) after the fivefold repetition: the moves
  // are written as they are, the result is the draw.
  const PgnExport e = pgnExport(white, black, "00:00:09", "kaputt", tags);
  EXPECT_EQ(e.refusedAt, 0u);
  EXPECT_NE(e.text.find("[Result \"1/2-1/2\"]"), std::string::npos);
  EXPECT_NE(e.text.find("{[%clk 0:00:09]}"), std::string::npos);
  EXPECT_NE(e.text.find("[White \"Anna \\\"die Große\\\" \\\\ Nord zweite Zeile\"]\n"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("[Date \"2026.12.24\"]\n"), std::string::npos);
  tags.black.clear();
  EXPECT_NE(pgnExport({}, {}, "", "", tags).text.find("[Black \"?\"]\n[Result \"*\"]\n\n*\n"), std::string::npos);
  EXPECT_EQ(e.text.find("kaputt"), std::string::npos);  // a clock that is no time is left out
  std::size_t start = 0;
  while (start < e.text.size()) {
    const std::size_t end = e.text.find('\n', start);
    EXPECT_LT(end - start, 80u);
    start = end + 1;
  }
}

}  // namespace
}  // namespace pp::files
