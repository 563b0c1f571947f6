#include "pp/mailplay/games_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace {

using namespace pp::mailplay;
using pp::test::TempDir;

const std::string kTail = "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
const std::string kTailTurned = "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: JA\r\n";
const std::string kOpening = "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\n";
const std::string kFoolsMate = "B F2 - F3\r\nB E7 - E5\r\nB G2 - G4\r\nD D8 - H4+\r\n";

GameEntry fullEntry() {
  GameEntry g;
  g.id = std::string(16, 'a') + std::string(16, '0');
  g.file = "anna@example.org.kvz-2.kvz";
  g.address = "anna@example.org";
  g.name = "Anna \\ M\xC3\xBCller\tzwei";
  g.playerWhite = false;
  g.state = GameState::OfferPending;
  g.offer = MailOffer{OfferKind::TakeBackAsk, 24, 23};
  g.offerMine = true;
  g.halfMoves = 24;
  g.lastMove = "D D1 - H5+";
  g.lastMoveMine = true;
  g.lastMoveDay = dayFromCivil(2027, 1, 3);
  g.clock.control = {TimeControl::Kind::MovesInDays, 10, 50};
  g.clock.start = dayFromCivil(2026, 11, 1);
  g.clock.moves = {{dayFromCivil(2026, 11, 2), dayFromCivil(2026, 11, 3)}, {dayFromCivil(2026, 11, 5), dayFromCivil(2026, 11, 5)}};
  g.clock.leaveBlack = {{dayFromCivil(2026, 12, 24), dayFromCivil(2026, 12, 31)}};
  g.messageIds = {"<a@x>", "<b@x>"};
  g.fileSize = 321;
  g.fileMtimeNs = 1767225600123456789;
  return g;
}

TEST(GamesIndexFile, EveryFieldComesBack) {
  GamesIndex idx;
  idx.games.push_back(fullEntry());
  GameEntry finished;
  finished.file = "bert@example.org.kvz";
  finished.address = "bert@example.org";
  finished.state = GameState::Finished;
  finished.result = GameResult::Draw;
  finished.end = GameEnd::DrawAgreed;
  finished.over = true;
  finished.halfMoves = 61;
  finished.lastMoveMine = true;
  idx.games.push_back(finished);
  const auto back = readIndexBytes(indexBytes(idx));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->damaged);
  ASSERT_EQ(back->index.games.size(), 2u);
  EXPECT_EQ(back->index.games[0], idx.games[0]);
  EXPECT_EQ(back->index.games[1], idx.games[1]);
}

TEST(GamesIndexFile, ControlCharactersFromMailsNeitherBreakLinesNorGetLost) {
  GamesIndex idx;
  GameEntry g;
  g.file = "esc\x1b]0;x\x07@y.kvz";  // a file name made from a sender's address
  g.name = "Evil\r\nstate=finished\x01\xC2\x85\x7f\\x41";
  idx.games.push_back(g);
  const std::string bytes = indexBytes(idx);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
  EXPECT_EQ(bytes.find_first_of("\r\x01\x07\x1b\x7f"), std::string::npos);
  const auto back = readIndexBytes(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->index.games.size(), 1u);
  EXPECT_EQ(back->index.games[0], g);
}

TEST(GamesIndexFile, ABrokenLineLosesOnlyItsGame) {
  GamesIndex idx;
  idx.games.push_back(fullEntry());
  const std::string good = indexBytes(idx);
  const std::string goodLine = good.substr(good.find('\n') + 1);
  auto withField = [&](const std::string& from, const std::string& to) {
    std::string l = goodLine;
    const auto p = l.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    return l.replace(p, from.size(), to);
  };
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"no file", withField("file=anna@example.org.kvz-2.kvz", "x=1")},
      {"a file outside the folder", withField("file=anna@example.org.kvz-2.kvz", "file=../anna.kvz")},
      {"a file that is no game file", withField("file=anna@example.org.kvz-2.kvz", "file=anna.txt")},
      {"no move count", withField("halfmoves=24", "hm=24")},
      {"a move count that is no number", withField("halfmoves=24", "halfmoves=2x")},
      {"a negative move count", withField("halfmoves=24", "halfmoves=-1")},
      {"an id that is none", withField("id=aaaa", "id=zzzz")},
      {"an unknown colour", withField("colour=black", "colour=green")},
      {"an unknown state", withField("state=offer", "state=sleeping")},
      {"an offer pending without an offer", withField("offer=takeback-ask; at=24; to=23", "note=x")},
      {"a broken offer", withField("offer=takeback-ask; at=24; to=23", "offer=takeback-ask; at=24")},
      {"a broken date", withField("last-day=2027-01-03", "last-day=2027-02-30")},
      {"broken move dates", withField("moves=1/1,4/0", "moves=1/1,4-0")},
      {"move dates cut short", withField("moves=1/1,4/0", "moves=1/1,")},
      {"move dates past the calendar", withField("moves=1/1,4/0", "moves=1/1,999999999/0")},
      {"broken leave", withField("leave-black=2026-12-24..2026-12-31", "leave-black=2026-12-31..2026-12-24")},
      {"a field twice", goodLine.substr(0, goodLine.size() - 1) + "\tfile=b@c.kvz\n"},
      {"a field without a value", goodLine.substr(0, goodLine.size() - 1) + "\tnothing\n"},
      {"a bad escape", withField("Anna \\\\", "Anna \\q")},
      {"a cut escape", goodLine.substr(0, goodLine.size() - 1) + "\tcut=\\x4\n"},
      {"no game line", "spiel\tfile=a@b.kvz\thalfmoves=1\n"},
  };
  for (const auto& c : cases) {
    GameEntry other;
    other.file = "other@example.org.kvz";
    GamesIndex second;
    second.games.push_back(other);
    const std::string otherBytes = indexBytes(second);
    const std::string bytes = good.substr(0, good.find('\n') + 1) + c.line + otherBytes.substr(otherBytes.find('\n') + 1);
    const auto back = readIndexBytes(bytes);
    ASSERT_TRUE(back) << c.what;
    EXPECT_TRUE(back->damaged) << c.what;
    ASSERT_EQ(back->index.games.size(), 1u) << c.what;
    EXPECT_EQ(back->index.games[0].file, "other@example.org.kvz") << c.what;
  }
  // The same game twice: the first stays.
  const auto twice = readIndexBytes(good + goodLine);
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->damaged);
  EXPECT_EQ(twice->index.games.size(), 1u);

  for (const std::string& bad : {std::string(), std::string("Partiepost-Partien 2\n") + goodLine, goodLine,
                                std::string("\x00\x01\x02", 3)})
    EXPECT_EQ(readIndexBytes(bad), std::nullopt);
}

TEST(GamesIndexGameFile, WhatAGameFileAloneTells) {
  const struct {
    const char* what;
    std::string file, bytes;
    int halfMoves;
    std::string last;
    bool playerWhite, over;
    GameResult result;
    std::string address;
  } cases[] = {
      {"a new game", "anna@example.org.kvz", kTail, 0, "", true, false, GameResult::None, "anna@example.org"},
      {"White's move made", "anna@example.org.kvz", "B E2 - E4\r\n" + kTail, 1, "B E2 - E4", true, false,
       GameResult::None, "anna@example.org"},
      {"the board turned: the player has Black", "anna@example.org.kvz-2.kvz", kOpening + kTailTurned, 3, "S G1 - F3",
       false, false, GameResult::None, "anna@example.org"},
      {"after a refused line the side to move fits no more", "spiel.kvz", "B E2 - E4\r\nB E7 - E4\r\nS G1 - F3\r\n" + kTail, 1,
       "B E2 - E4", true, false, GameResult::None, ""},
      {"mate ends the game", "bert@example.org.kvz", kFoolsMate + kTail, 4, "D D8 - H4+", true, true,
       GameResult::BlackWins, "bert@example.org"},
      {"no clock lines", "c@d.kvz", kOpening, 3, "S G1 - F3", true, false, GameResult::None, "c@d"},
      {"not a game file at all", "c@d.kvz", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), 0, "", true, false,
       GameResult::None, "c@d"},
  };
  for (const auto& c : cases) {
    const GameEntry g = entryOfGameFile(c.file, c.bytes);
    EXPECT_EQ(g.file, c.file) << c.what;
    EXPECT_EQ(g.halfMoves, c.halfMoves) << c.what;
    EXPECT_EQ(g.lastMove, c.last) << c.what;
    EXPECT_EQ(g.playerWhite, c.playerWhite) << c.what;
    EXPECT_EQ(g.over, c.over) << c.what;
    EXPECT_EQ(g.state, c.over ? GameState::Finished : GameState::Running) << c.what;
    EXPECT_EQ(g.result, c.result) << c.what;
    EXPECT_EQ(g.address, c.address) << c.what;
    EXPECT_TRUE(g.id.empty()) << c.what;
  }
}

TEST(GamesIndexNames, OneFilePerGameBesideTheFirst) {
  EXPECT_EQ(newGameFileName("anna@example.org", {}), "anna@example.org.kvz");
  EXPECT_EQ(newGameFileName("anna@example.org", {"bert@x.kvz"}), "anna@example.org.kvz");
  EXPECT_EQ(newGameFileName("anna@example.org", {"anna@example.org.kvz"}), "anna@example.org.kvz-2.kvz");
  EXPECT_EQ(newGameFileName("anna@example.org", {"anna@example.org.kvz", "anna@example.org.kvz-2.kvz"}),
            "anna@example.org.kvz-3.kvz");
  // A gap is filled.
  EXPECT_EQ(newGameFileName("anna@example.org", {"anna@example.org.kvz", "anna@example.org.kvz-3.kvz"}),
            "anna@example.org.kvz-2.kvz");
  // Every one of them names its opponent as the load reads a file name.
  for (const char* f : {"anna@example.org.kvz", "anna@example.org.kvz-2.kvz", "anna@example.org.kvz-17.kvz",
                        "/games/anna@example.org.kvz-2.kvz"})
    EXPECT_EQ(addressOfFileName(f), "anna@example.org") << f;
  for (const char* f : {"spiel.kvz", "partie-2.kvz", "anna@example.org"}) EXPECT_EQ(addressOfFileName(f), "") << f;
}

// Which file a move mail goes to, by its game id and its sender.
TEST(GamesIndexNames, AMoveMailGoesToItsGamesFile) {
  const std::string a(32, 'a'), b(32, 'b'), z(32, 'f');
  auto game = [](std::string file, std::string address, std::string id) {
    GameEntry g;
    g.file = std::move(file);
    g.address = std::move(address);
    g.id = std::move(id);
    return g;
  };
  const std::string anna = "anna@example.org";
  struct Case {
    const char* what;
    std::vector<GameEntry> games;
    std::string sender;
    std::optional<std::string> id;
    std::string file;
  } cases[] = {
      {"no id: the address's plain game", {game(anna + ".kvz-2.kvz", anna, b)}, anna, std::nullopt, anna + ".kvz"},
      {"a known id", {game(anna + ".kvz", anna, a), game(anna + ".kvz-2.kvz", anna, b)}, anna, b,
       anna + ".kvz-2.kvz"},
      {"the id's game, whatever the case of the address", {game(anna + ".kvz-2.kvz", anna, b)},
       "Anna@Example.org", b, anna + ".kvz-2.kvz"},
      {"a new id and the one game without one", {game(anna + ".kvz-3.kvz", anna, "")}, anna, z,
       anna + ".kvz-3.kvz"},
      {"a new id beside games with ids: a new file",
       {game(anna + ".kvz", anna, a), game(anna + ".kvz-2.kvz", anna, b)}, anna, z, anna + ".kvz-3.kvz"},
      {"several without an id: the plain one",
       {game(anna + ".kvz-2.kvz", anna, ""), game(anna + ".kvz", anna, "")}, anna, z, anna + ".kvz"},
      {"another sender's id is no game of this one", {game("bert@x.org.kvz", "bert@x.org", a)}, anna, a,
       anna + ".kvz"},
      {"no game yet", {}, anna, a, anna + ".kvz"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    GamesIndex index{c.games};
    EXPECT_EQ(gameFileOfMail(index, c.sender, anna, c.id), c.file);
  }
}

TEST(GamesIndexNames, AGameKeepsItsFirstAndLatestMailIds) {
  GameEntry g;
  addMessageId(g, "<first@x>");
  addMessageId(g, "<first@x>");
  EXPECT_EQ(g.messageIds.size(), 1u) << "once";
  for (std::size_t k = 0; k < 2 * kMaxGameMessageIds; ++k) addMessageId(g, "<m" + std::to_string(k) + "@x>");
  EXPECT_EQ(g.messageIds.size(), kMaxGameMessageIds);
  EXPECT_EQ(g.messageIds.front(), "<first@x>");
  EXPECT_EQ(g.messageIds.back(), "<m" + std::to_string(2 * kMaxGameMessageIds - 1) + "@x>");
  // The index still reads it back.
  GamesIndex index;
  g.file = "a@b.kvz";
  index.games.push_back(g);
  const auto read = readIndexBytes(indexBytes(index));
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->damaged);
  ASSERT_EQ(read->index.games.size(), 1u);
  EXPECT_EQ(read->index.games[0].messageIds, g.messageIds);
}

class GamesIndexFolder : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string p = dir.path(name);
    pp::test::writeFile(p, bytes);
    return p;
  }
  std::string indexPath() const { return dir.path(kIndexFile); }
  static std::vector<std::string> files(const GamesIndex& i) {
    std::vector<std::string> out;
    for (const auto& g : i.games) out.push_back(g.file);
    return out;
  }
  TempDir dir{"games-index"};
};

TEST_F(GamesIndexFolder, AMissingIndexIsBuiltFromTheGameFiles) {
  put("bert@example.org.kvz", kOpening + kTailTurned);
  put("anna@example.org.kvz", "B E2 - E4\r\n" + kTail);
  put("anna@example.org.kvz-2.kvz", kTailTurned);
  put("notes.txt", "B E2 - E4\r\n");
  put("partien.kvz.bak", "B E2 - E4\r\n");
  std::filesystem::create_directory(dir.path("folder.kvz"));
  std::filesystem::create_symlink(dir.path("anna@example.org.kvz"), dir.path("link@example.org.kvz"));

  const IndexLoad l = refreshGamesIndex(dir.root());
  EXPECT_TRUE(l.rebuilt);
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(files(l.index),
            (std::vector<std::string>{"anna@example.org.kvz", "anna@example.org.kvz-2.kvz", "bert@example.org.kvz"}));
  EXPECT_EQ(l.index.games[0].halfMoves, 1);
  EXPECT_TRUE(l.index.games[0].playerWhite);
  EXPECT_FALSE(l.index.games[1].playerWhite);
  EXPECT_EQ(l.index.games[2].lastMove, "S G1 - F3");
  EXPECT_TRUE(l.index.games[2].lastMoveDay.has_value());

  // Written; read again it is the same and nothing needs doing.
  const auto onDisk = readIndexBytes(pp::test::readFile(indexPath()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->index.games, l.index.games);
  const IndexLoad again = loadGamesIndex(dir.root());
  EXPECT_FALSE(again.rebuilt);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.index.games, l.index.games);
}

TEST_F(GamesIndexFolder, WhatOnlyTheIndexKnowsSurvivesANewMoveInTheFile) {
  put("anna@example.org.kvz", "B E2 - E4\r\n" + kTail);
  put("bert@example.org.kvz", kTail);
  IndexLoad l = refreshGamesIndex(dir.root());
  ASSERT_EQ(l.index.games.size(), 2u);
  GameEntry& anna = *l.index.byFile("anna@example.org.kvz");
  anna.id = newGameId();
  anna.name = "Anna";
  anna.playerWhite = true;
  anna.clock.control = {TimeControl::Kind::DaysPerMove, 0, 5};
  anna.messageIds = {"<m1@x>"};
  ASSERT_TRUE(saveGamesIndex(dir.root(), l.index));

  put("anna@example.org.kvz", "B E2 - E4\r\nB E7 - E5\r\n" + kTailTurned);  // the reply, from a turned board
  std::filesystem::remove(dir.path("bert@example.org.kvz"));
  put("carl@example.org.kvz", kTail);
  const IndexLoad r = refreshGamesIndex(dir.root());
  EXPECT_FALSE(r.rebuilt);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(files(r.index), (std::vector<std::string>{"anna@example.org.kvz", "carl@example.org.kvz"}));
  const GameEntry& a = r.index.games[0];
  EXPECT_EQ(a.halfMoves, 2);
  EXPECT_EQ(a.lastMove, "B E7 - E5");
  EXPECT_FALSE(a.lastMoveMine);
  EXPECT_EQ(a.id, anna.id);
  EXPECT_EQ(a.name, "Anna");
  EXPECT_TRUE(a.playerWhite);  // the index knows the colour better than a rotation line
  EXPECT_EQ(a.clock.control, anna.clock.control);
  EXPECT_EQ(a.messageIds, anna.messageIds);
}

TEST_F(GamesIndexFolder, ADamagedIndexIsRebuiltAndLosesOnlyTheBrokenGames) {
  put("anna@example.org.kvz", kOpening + kTail);
  put("bert@example.org.kvz", kFoolsMate + kTail);
  IndexLoad l = refreshGamesIndex(dir.root());
  l.index.byFile("bert@example.org.kvz")->name = "Bert";
  l.index.byFile("anna@example.org.kvz")->name = "Anna";
  ASSERT_TRUE(saveGamesIndex(dir.root(), l.index));

  std::string bytes = pp::test::readFile(indexPath());
  bytes.replace(bytes.find("halfmoves=3"), 11, "halfmoves=?");  // anna's line
  pp::test::writeFile(indexPath(), bytes);
  IndexLoad r = refreshGamesIndex(dir.root());
  EXPECT_TRUE(r.rebuilt);
  ASSERT_EQ(r.index.games.size(), 2u);
  EXPECT_EQ(r.index.byFile("bert@example.org.kvz")->name, "Bert");
  EXPECT_EQ(r.index.byFile("anna@example.org.kvz")->name, "");
  EXPECT_EQ(r.index.byFile("anna@example.org.kvz")->halfMoves, 3);
  EXPECT_TRUE(r.index.byFile("bert@example.org.kvz")->over);

  for (const std::string& junk : {std::string("garbage\n"), std::string(), std::string(5000, '\xff')}) {
    pp::test::writeFile(indexPath(), junk);
    r = refreshGamesIndex(dir.root());
    EXPECT_TRUE(r.rebuilt);
    EXPECT_EQ(files(r.index), (std::vector<std::string>{"anna@example.org.kvz", "bert@example.org.kvz"}));
    ASSERT_TRUE(readIndexBytes(pp::test::readFile(indexPath())));  // written anew
  }

  // An index that is a link is not followed; it is rebuilt in its place.
  std::filesystem::remove(indexPath());
  const std::string elsewhere = put("elsewhere.txt", "keep me");
  std::filesystem::create_symlink(elsewhere, indexPath());
  r = loadGamesIndex(dir.root());
  EXPECT_TRUE(r.rebuilt);
  EXPECT_EQ(r.index.games.size(), 2u);
  EXPECT_EQ(pp::test::readFile(elsewhere), "keep me");
}

TEST_F(GamesIndexFolder, AnIndexThatCannotBeWrittenSaysWhy) {
  put("anna@example.org.kvz", kTail);
  std::filesystem::create_directory(indexPath());  // in the index's way
  const IndexLoad r = refreshGamesIndex(dir.root());
  EXPECT_EQ(r.index.games.size(), 1u);
  EXPECT_TRUE(r.rebuilt);
  EXPECT_NE(r.error, "");
  EXPECT_TRUE(std::filesystem::is_directory(indexPath()));
}

}  // namespace
