// kvz games over a games folder: the index's games and the plain game files.
#include <gtest/gtest.h>

#include <filesystem>

#include "pp/mailplay/games_index.h"
#include "pp/testing/child_process.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace {

using pp::test::TempDir;

struct GamesRun {
  int status = -1;
  std::string out, err;
};

GamesRun kvzGames(const std::vector<std::string>& args, const TempDir& dir) {
  const std::string errFile = dir.path("kvz.err");
  std::vector<std::string> argv{KVZ_PATH, "games"};
  argv.insert(argv.end(), args.begin(), args.end());
  pp::test::ChildProcess p(argv, errFile, dir.root());
  p.closeInput();
  GamesRun r;
  r.out = p.readAll().value_or("");
  r.status = p.wait();
  r.err = pp::test::readFile(errFile);
  return r;
}

const std::string kTail = "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
const std::string kTailTurned = "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: JA\r\n";

TEST(KvzGames, OneLinePerGameFromTheIndexAndFromPlainFiles) {
  TempDir dir("kvz-games");
  const std::string games = dir.path("Partiepost");
  std::filesystem::create_directory(games);
  auto put = [&](const std::string& name, const std::string& bytes) { pp::test::writeFile(games + "/" + name, bytes); };
  put("anna@example.org.kvz", "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\n" + kTailTurned);
  put("anna@example.org.kvz-2.kvz", kTail);
  put("bert@example.org.kvz", "B F2 - F3\r\nB E7 - E5\r\nB G2 - G4\r\nD D8 - H4+\r\n" + kTail);
  put("spiel.kvz", "B D2 - D4\r\n" + kTail);
  put("esc\x1b]0;x\x07@example.org.kvz", kTail);
  put("notes.txt", "B E2 - E4\r\n");

  // The second game with Anna is in the index: the player has White there
  // and waits for an answer to a draw offer.
  pp::mailplay::IndexLoad l = pp::mailplay::refreshGamesIndex(games);
  pp::mailplay::GameEntry& second = *l.index.byFile("anna@example.org.kvz-2.kvz");
  second.state = pp::mailplay::GameState::OfferPending;
  second.offer = pp::mailplay::MailOffer{pp::mailplay::OfferKind::DrawOffer, 0};
  second.offerMine = true;
  ASSERT_TRUE(pp::mailplay::saveGamesIndex(games, l.index));
  // A game added after the index was written is listed from its moves alone.
  put("carl@example.org.kvz", "B E2 - E4\r\n" + kTail);
  const std::string indexBefore = pp::test::readFile(games + "/" + pp::mailplay::kIndexFile);

  const GamesRun r = kvzGames({"Partiepost"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 6u) << r.out;
  auto columns = [](const std::string& line, std::size_t n) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t tab = line.find('\t', at);
      out += (k ? "|" : "") + line.substr(at, tab - at);
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    return out;
  };
  const std::vector<std::string> expected{
      "anna@example.org.kvz|3|black|S G1 - F3|anna@example.org|black|running",
      "anna@example.org.kvz-2.kvz|0|white|-|anna@example.org|white|offer",
      "bert@example.org.kvz|4|over|D D8 - H4+|bert@example.org|white|0-1",
      "esc ]0;x @example.org.kvz|0|white|-|esc ]0;x @example.org|white|running",
      "spiel.kvz|1|black|B D2 - D4|-|white|running",
      "carl@example.org.kvz|1|black|B E2 - E4|carl@example.org|white|running",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(columns(lines[i], 7), expected[i]) << lines[i];
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 8) << lines[i];
  }
  // Listing changes nothing in the folder.
  EXPECT_EQ(pp::test::readFile(games + "/" + pp::mailplay::kIndexFile), indexBefore);
}

TEST(KvzGames, WrongFoldersAndArguments) {
  TempDir dir("kvz-games");
  pp::test::writeFile(dir.path("a@b.kvz"), kTail);
  GamesRun r = kvzGames({}, dir);  // the current folder
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\t')), "a@b.kvz");

  r = kvzGames({"nowhere"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nowhere is no folder"), std::string::npos) << r.err;
  r = kvzGames({"a@b.kvz"}, dir);
  EXPECT_EQ(r.status, 2);
  r = kvzGames({".", "."}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("wrong number of arguments for 'games'"), std::string::npos) << r.err;

  std::filesystem::create_directory(dir.path("empty"));
  r = kvzGames({"empty"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  // A damaged index is said, and the games are listed from their files.
  pp::test::writeFile(dir.path(pp::mailplay::kIndexFile), "garbage");
  r = kvzGames({"."}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\t')), "a@b.kvz");
}

}  // namespace
