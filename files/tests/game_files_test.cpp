#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "fixture.h"
#include "pp/game/fen.h"
#include "pp/testing/temp_dir.h"

namespace pp::files {
namespace {

using pp::test::TempDir;

using game::Art;

const std::string kTail = "Zeit wei\xDF: 00:00:00\r\nZeit schwarz: 00:00:00\r\nInvers: NEIN\r\n";

bool standsOn(const game::GameState& s, Art a, bool weiss, const char* square) {
  for (const auto& f : s.liste(a, weiss))
    if (f.isOn(sq(square).x, sq(square).y)) return true;
  return false;
}

class GameFilesTest : public ::testing::Test {
 protected:
  ManualClock clock;
  PollLoop loop{clock};
  TempDir dir;
};

TEST_F(GameFilesTest, SaveWritesTheExampleGameByteForByteAndLoadRestoresIt) {
  Window a(loop);
  a.move("E2", "E4");
  a.move("E7", "E5");
  a.move("G1", "F3");
  a.game.Label5.caption = "00:00:14";
  a.game.Label6.caption = "00:00:06";
  const std::string f = dir.path("gegner@example.org.kvz");
  a.dialogs.fileAnswers.push_back(f);
  a.files.Button5Click();
  EXPECT_EQ(a.files.SaveName, f);
  EXPECT_EQ(slurp(f),
            "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nZeit wei\xDF: 00:00:14\r\n"
            "Zeit schwarz: 00:00:06\r\nInvers: NEIN\r\n");

  Window b(loop);
  b.game.CheckBox1.setChecked(true);
  b.dialogs.fileAnswers.push_back(f);
  b.files.Button6Click();
  EXPECT_EQ(b.white(), a.white());
  EXPECT_EQ(b.black(), a.black());
  EXPECT_EQ(positionFen(b.game.state()), positionFen(a.game.state()));
  EXPECT_EQ(b.game.Label5.caption, "00:00:14");
  EXPECT_EQ(b.game.Label6.caption, "00:00:06");
  EXPECT_FALSE(b.game.CheckBox1.checked());  // "Invers: NEIN" applied
  EXPECT_EQ(b.files.EmailGegnerEdit.text, "gegner@example.org");
  EXPECT_EQ(b.files.LoadName, f);
  EXPECT_EQ(b.game.state().Panel6.caption, "Zug:2");
  EXPECT_TRUE(b.game.Timer2.enabled());
  EXPECT_EQ(b.files.MessageForm.shownCount, 0);
}

TEST_F(GameFilesTest, ReaderTakesForeignLineEndsAndListsWhatItRefuses) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> refused;
    std::size_t whiteMoves, blackMoves;
    const char* clockWhite;
  } cases[] = {
      {"bare LF", "B E2 - E4\nB E7 - E5\nZeit wei\xDF: 00:01:02\nZeit schwarz: 00:00:03\nInvers: NEIN\n", {}, 1, 1,
       "00:01:02"},
      {"no clock lines", "B E2 - E4\r\n", {}, 1, 0, "00:00:00"},
      {"Ctrl-Z ends the file", "B E2 - E4\r\n\x1A" "B E7 - E5\r\n", {}, 1, 0, "00:00:00"},
      {"short and empty lines", "B E2 - E4\r\n\r\nB E7\r\nB E7 - E5\r\n", {"", "B E7"}, 1, 1, "00:00:00"},
      {"lower case and off-board squares", "B e7 - e5\r\nB E9 - E0\r\nB E2 - E4\r\n",
       {"B e7 - e5", "B E9 - E0"}, 1, 0, "00:00:00"},
      {"a wrong move shifts the turn", "B E2 - E5\r\nB E7 - E5\r\n", {"B E2 - E5", "B E7 - E5"}, 0, 0,
       "00:00:00"},
      {"over-long line", "B E2 - E4" + std::string(400, ' ') + "\r\nB E7 - E5\r\n", {}, 1, 1, "00:00:00"},
      {"Windows-1252 text", "\xC4 \xDF\r\n", {"Ä ß"}, 0, 0, "00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(loop);
    std::vector<std::string> shown;
    w.files.MessageForm.onShowModal = [&](TMessageForm& m) {
      EXPECT_EQ(m.Caption, "Message");
      EXPECT_TRUE(m.Visible);
      shown = m.DisplayMemo.Lines;
      m.AbortButtonClick();
    };
    const std::string f = dir.path("spiel.kvz");
    put(f, c.bytes);
    w.files.LoadName = f;
    w.files.autoload();
    EXPECT_EQ(w.files.refusedLines(), c.refused);
    EXPECT_EQ(shown, c.refused);
    EXPECT_FALSE(w.files.MessageForm.Visible);
    EXPECT_EQ(w.white().size(), c.whiteMoves);
    EXPECT_EQ(w.black().size(), c.blackMoves);
    EXPECT_EQ(w.game.Label5.caption, c.clockWhite);
    EXPECT_FALSE(w.game.state().LadenAktiv);
  }
}

TEST_F(GameFilesTest, ReplayReadsEveryMoveOnAnyBoardTheWindowShows) {
  const std::string f = dir.path("spiel.kvz");
  put(f, "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\nL F1 - B5\r\nS G8 - F6\r\nK E1 - G1\r\n" + kTail);
  for (int size : {80, 120, 187, 400, 641}) {
    for (bool coordinates : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (coordinates ? " with coordinates" : ""));
      Window w(loop);
      w.game.Chart1.width = size;
      w.game.Chart1.height = size;
      w.game.Koordinatenanzeigen1.checked = coordinates;
      w.files.LoadName = f;
      w.files.autoload();
      EXPECT_TRUE(w.files.refusedLines().empty());
      EXPECT_EQ(w.white().size(), 4u);
      EXPECT_EQ(w.black().size(), 3u);
    }
  }
}

TEST_F(GameFilesTest, RotationLineAndOpponentAddressFollowTheCaller) {
  const std::string plain = dir.path("spiel.kvz");
  const std::string mail = dir.path("  partner@example.org .kvz");
  for (const auto& f : {plain, mail}) put(f, "B E2 - E4\r\n" + std::string("Zeit wei\xDF: 00:00:01\r\nZeit schwarz: 00:00:02\r\nInvers: JA\r\n"));

  Window w(loop);
  w.files.EmailGegnerEdit.text = "kept";
  w.files.LoadName = plain;
  w.files.autoload();
  EXPECT_TRUE(w.game.CheckBox1.checked());  // "Save/Load" off: rotation applied
  EXPECT_EQ(w.files.EmailGegnerEdit.text, "kept");  // no "@" in the name
  w.files.LoadName = mail;
  w.files.autoload();
  EXPECT_EQ(w.files.EmailGegnerEdit.text, "partner@example.org");

  // With "Save/Load" ticked the rotation line is consumed but not applied.
  Window s(loop);
  s.files.SaveName = plain;
  s.game.CheckBox2.setChecked(true);
  s.files.autoload();
  EXPECT_FALSE(s.game.CheckBox1.checked());
  EXPECT_EQ(s.game.Label6.caption, "00:00:02");

  // "&Laden" takes the address from the name under the same "@" rule, and
  // always applies the rotation line.
  Window l(loop);
  l.game.CheckBox2.setChecked(true);
  l.files.EmailGegnerEdit.text = "kept";
  l.dialogs.fileAnswers.push_back(plain);
  l.files.Button6Click();
  EXPECT_EQ(l.files.EmailGegnerEdit.text, "kept");
  EXPECT_TRUE(l.game.CheckBox1.checked());
  l.dialogs.fileAnswers.push_back(mail);
  l.files.Button6Click();
  EXPECT_EQ(l.files.EmailGegnerEdit.text, "partner@example.org");

  // Cancelled: the clocks stay stopped, nothing else happens.
  l.game.Timer2.setEnabled(true);
  l.files.Button6Click();
  EXPECT_FALSE(l.game.Timer2.enabled());
  EXPECT_EQ(l.white().size(), 1u);

  // An empty or missing file leaves the board as it is.
  Window e(loop);
  e.move("D2", "D4");
  const std::string empty = dir.path("empty.kvz");
  put(empty, "");
  for (const auto& f : {empty, dir.path("missing.kvz")}) {
    e.files.LoadName = f;
    e.files.autoload();
    EXPECT_EQ(e.white(), std::vector<std::string>{"B D2 - D4"});
    EXPECT_FALSE(e.game.state().LadenAktiv);
  }
  EXPECT_EQ(e.newGames, 0);
}

TEST_F(GameFilesTest, ReplayedMoveIntoCheckIsRefusedWithoutSavingOrReloading) {
  const std::string f = dir.path("spiel.kvz");
  put(f, "B E2 - E4\r\nB F7 - F5\r\nD D1 - H5+\r\nB A7 - A6\r\nB G7 - G6\r\n" + kTail);
  Window w(loop);
  w.files.SaveName = f;
  w.files.LoadName = f;
  w.files.autoload();
  EXPECT_EQ(w.files.refusedLines(), std::vector<std::string>{"B A7 - A6"});
  EXPECT_EQ(w.black(), (std::vector<std::string>{"B G7 - G6", "B F7 - F5"}));
  EXPECT_EQ(w.newGames, 1);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // Played, the same move is taken back through the game file.
  Window p(loop);
  p.files.SaveName = dir.path("partie.kvz");
  p.move("E2", "E4");
  p.move("F7", "F5");
  p.move("D1", "H5");
  p.move("A7", "A6");
  EXPECT_EQ(p.game.state().Label2.caption, "König bedroht");
  EXPECT_EQ(p.black(), std::vector<std::string>{"B F7 - F5"});
  EXPECT_FALSE(p.game.state().WeissAmZug);
  EXPECT_EQ(slurp(p.files.SaveName), "B E2 - E4\r\nB F7 - F5\r\nD D1 - H5+\r\n" + kTail);
}

TEST_F(GameFilesTest, MoveIntoCheckIsUndoneItselfWhenTheTakeBackWouldRemoveAnotherMove) {
  pp::test::WorkingDir cwd(dir.root());
  // "Weiß:" hands White a second move; Black's answer exposes its king while
  // White's list is the longer one.
  Window w(loop);
  w.move("E2", "E4");
  w.clocks.Label3Click();
  w.move("D1", "H5");
  const std::string before = positionFen(w.game.state());
  w.move("F7", "F6");
  EXPECT_EQ(w.game.state().Label2.caption, "König bedroht");
  EXPECT_EQ(w.white(), (std::vector<std::string>{"D D1 - H5", "B E2 - E4"}));
  EXPECT_TRUE(w.black().empty());
  EXPECT_EQ(positionFen(w.game.state()), before);
  EXPECT_EQ(w.newGames, 0);

  // With move checking off Black may move first, with White's list empty.
  Window o(loop);
  o.game.Zugeprfen1.checked = false;
  const std::string start = positionFen(o.game.state());
  o.move("E8", "E3");  // between the pawns on D2 and F2
  EXPECT_EQ(o.game.state().Label2.caption, "König bedroht");
  EXPECT_TRUE(o.black().empty());
  EXPECT_EQ(positionFen(o.game.state()), start);
  EXPECT_FALSE(std::filesystem::exists(dir.path("schach.kvz")));
}

TEST_F(GameFilesTest, TakeBackRemovesTheNewestEntryAndRebuildsThePosition) {
  Window w(loop);
  const std::string start = positionFen(w.game.state());
  w.files.Button7Click();  // nothing to take back
  EXPECT_EQ(w.newGames, 0);

  pp::test::WorkingDir cwd(dir.root());
  w.move("E2", "E4");
  w.move("E7", "E5");
  const std::string afterE4 = [&] {
    Window t(loop);
    t.move("E2", "E4");
    return positionFen(t.game.state());
  }();
  w.files.Button7Click();
  EXPECT_EQ(w.black().size(), 0u);
  EXPECT_EQ(positionFen(w.game.state()), afterE4);
  EXPECT_EQ(w.files.SaveName, "schach.kvz");  // no opponent address
  EXPECT_EQ(w.files.LoadName, "schach.kvz");
  EXPECT_EQ(slurp(dir.path("schach.kvz")), "B E2 - E4\r\n" + kTail);
  w.files.Button7Click();
  EXPECT_EQ(w.white().size(), 0u);
  EXPECT_EQ(positionFen(w.game.state()), start);

  // The opponent's address names the file, in the working folder only.
  Window m(loop);
  m.files.EmailGegnerEdit.text = "../x/partner@example.org";
  m.move("E2", "E4");
  m.files.Button7Click();
  EXPECT_EQ(m.files.SaveName, "partner@example.org.kvz");
  EXPECT_TRUE(std::filesystem::exists(dir.path("partner@example.org.kvz")));
}

// The address is trimmed as the receipt trims it (tabs and line ends too, as
// a pasted address brings them), so both name the same file.
TEST_F(GameFilesTest, TheTypedAddressNamesTheFileWithoutBlanksAroundIt) {
  pp::test::WorkingDir cwd(dir.root());
  for (const char* typed : {"  partner@example.org ", "\tpartner@example.org\r\n", "partner@example.org\n"}) {
    SCOPED_TRACE(typed);
    Window m(loop);
    m.files.EmailGegnerEdit.text = typed;
    m.move("E2", "E4");
    m.files.SaveName.clear();
    m.files.Button7Click();
    EXPECT_EQ(m.files.SaveName, "partner@example.org.kvz");
  }
}

// A take-back removes the one newest move and nothing else: moves made with
// move checking off stay when it is on again, and the player's side stays
// with "Save/Load" ticked, on "<<" and on the take-back of a move into check.
TEST_F(GameFilesTest, TakeBackRemovesOneMoveKeepsTheRestAndThePlayersSide) {
  struct Case {
    const char* name;
    bool saveLoad, turned;
    std::vector<const char*> unchecked, checked;  // moves as "E2E4", before and after checking is on
    bool byButton;                                // "<<", or the take-back of a move into check
    std::vector<std::string> white, black;        // newest first, afterwards
  } cases[] = {
      {"unchecked moves, then checked", false, false, {"A2A5", "E7E5", "G1F3"}, {}, true,
       {"B A2 - A5"}, {"B E7 - E5"}},
      {"unchecked moves, then checked, shared", true, false, {"A2A5", "E7E5", "G1F3"}, {}, true,
       {"B A2 - A5"}, {"B E7 - E5"}},
      {"an unchecked move before a checked one", false, false, {"D1D5"}, {"E7E5", "G1F3"}, true,
       {"D D1 - D5"}, {"B E7 - E5"}},
      {"Black's board, shared, <<", true, true, {}, {"E2E4", "E7E5"}, true, {"B E2 - E4"}, {}},
      {"Black's board, shared, move into check", true, true, {}, {"E2E4", "F7F5", "D1H5", "A7A6"}, false,
       {"D D1 - H5+", "B E2 - E4"}, {"B F7 - F5"}},
      {"Black's board, one screen, <<", false, true, {}, {"E2E4", "E7E5"}, true, {"B E2 - E4"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    Window w(loop);
    w.files.SaveName = here.path("spiel.kvz");
    w.game.CheckBox2.setChecked(c.saveLoad);
    w.game.CheckBox1.setChecked(c.turned);
    int shown = 0;
    w.files.MessageForm.onShowModal = [&](TMessageForm&) { ++shown; };
    auto play = [&](const char* m) { w.move(std::string(m, 2).c_str(), m + 2); };
    w.game.Zugeprfen1.checked = false;
    for (const char* m : c.unchecked) play(m);
    w.game.Zugeprfen1.checked = true;
    for (const char* m : c.checked) play(m);
    if (c.byButton) w.files.Button7Click();
    EXPECT_EQ(w.white(), c.white);
    EXPECT_EQ(w.black(), c.black);
    EXPECT_TRUE(w.files.refusedLines().empty());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(w.game.state().Label2.caption.find("beschädigt"), std::string::npos) << w.game.state().Label2.caption;
    EXPECT_EQ(w.game.CheckBox1.checked(), c.turned);
    const std::string bytes = slurp(w.files.SaveName);
    EXPECT_NE(bytes.find(c.turned ? "Invers: JA" : "Invers: NEIN"), std::string::npos) << bytes;
    EXPECT_TRUE(w.game.Zugeprfen1.checked);
  }
}

// A square outside the board lands on the nearest edge square: the replay
// plays that move, as every reader of the file does, and the refused-lines
// window names the line with the move it played.
TEST_F(GameFilesTest, ALineThatPlaysAnotherMoveThanItsTextIsNamed) {
  const std::string f = dir.path("spiel.kvz");
  put(f, "B e2 - e4\r\nB E7 - E5\r\nS g1 - f3\r\nB A7 - A9\r\n" + kTail);
  Window w(loop);
  std::vector<std::string> shown;
  w.files.MessageForm.onShowModal = [&](TMessageForm& m) { shown = m.DisplayMemo.Lines; };
  w.files.LoadName = f;
  w.files.autoload();
  EXPECT_EQ(w.white(), (std::vector<std::string>{"T H1 - H3", "B H2 - H4"}));
  EXPECT_EQ(w.files.refusedLines(), std::vector<std::string>{"B A7 - A9"});
  ASSERT_EQ(w.files.misreadLines().size(), 2u);
  EXPECT_EQ(w.files.misreadLines()[0].line, "B e2 - e4");
  EXPECT_EQ(w.files.misreadLines()[1].from, sq("H1"));
  EXPECT_EQ(w.files.misreadLines()[1].to, sq("H3"));
  EXPECT_EQ(shown, (std::vector<std::string>{"B A7 - A9", "B e2 - e4   (gespielt als H2 - H4)",
                                             "S g1 - f3   (gespielt als H1 - H3)"}));
  // A file that says what it plays names nothing, on any board.
  put(f, "B E2 - E4\r\nB E7 - E5\r\n" + kTail);
  shown.clear();
  w.game.CheckBox1.setChecked(true);
  w.game.Koordinatenanzeigen1.checked = true;
  w.files.autoload();
  EXPECT_TRUE(w.files.misreadLines().empty());
  EXPECT_TRUE(shown.empty());
}

// The opponent's address comes from the file's own name, never from a
// folder on the way to it.
TEST_F(GameFilesTest, AnAddressInAFolderNameNamesNobody) {
  const std::string folder = dir.path("ownCloud - anna@cloud.example");
  std::filesystem::create_directories(folder);
  struct Case {
    std::string file;
    bool address;
    const char* opponent;
  } cases[] = {
      {folder + "/spiel.kvz", false, "kept@example.org"},
      {folder + "/bert@example.org.kvz", true, "bert@example.org"},
      {dir.path("anna@x.kvz.d") + "/partie.kvz", false, "kept@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(GameFiles::namesAnAddress(c.file), c.address);
    std::filesystem::create_directories(std::filesystem::path(c.file).parent_path());
    put(c.file, "B E2 - E4\r\n" + kTail);
    // The start, a poll of the shared file and a take-back all reload it.
    Window w(loop);
    w.files.EmailGegnerEdit.text = "kept@example.org";
    w.files.SaveName = c.file;
    w.game.CheckBox2.setChecked(true);
    w.files.startShared();
    put(c.file, "B E2 - E4\r\nB E7 - E5\r\n" + kTail);
    loop.advance(Millis(2100));
    EXPECT_EQ(w.black().size(), 1u);
    w.files.Button7Click();
    EXPECT_EQ(w.files.EmailGegnerEdit.text, c.opponent);
  }
}

TEST_F(GameFilesTest, AfterTheGameEndsTakeBackStillWorksAndAReplayEndsItAgain) {
  pp::test::WorkingDir cwd(dir.root());
  Window w(loop);
  for (int round = 0; round < 4; ++round)
    for (const char* m : {"G1F3", "G8F6", "F3G1", "F6G8"}) w.move(std::string(m).substr(0, 2).c_str(), m + 2);
  ASSERT_EQ(w.game.state().Stand.ende, game::Ende::FuenffacheWiederholung);
  w.move("E2", "E4");
  EXPECT_EQ(w.white().size(), 8u);  // refused: the game is over

  w.files.Button7Click();
  EXPECT_EQ(w.black().size(), 7u);
  EXPECT_FALSE(w.game.state().Stand.vorbei());
  EXPECT_TRUE(w.game.state().Stand.dreifacheWiederholung);
  w.move("E7", "E5");  // Black, not repeating: the game goes on
  EXPECT_EQ(w.game.state().Label2.caption, "korrekt");

  // A file with moves after the end: the replay refuses them.
  const std::string file = dir.path("danach.kvz");
  std::string bytes;
  for (int round = 0; round < 4; ++round) bytes += "S G1 - F3\r\nS G8 - F6\r\nS F3 - G1\r\nS F6 - G8\r\n";
  put(file, bytes + "B E2 - E4\r\n" + kTail);
  w.files.LoadName = file;
  w.files.autoload();
  EXPECT_EQ(w.files.refusedLines(), std::vector<std::string>{"B E2 - E4"});
  EXPECT_EQ(w.game.state().Stand.ende, game::Ende::FuenffacheWiederholung);
}

TEST_F(GameFilesTest, FailedSaveKeepsTheGameAndSaysSoNamingTheFile) {
  const std::string bad = dir.path("no-such-folder/spiel.kvz");
  Window w(loop);
  w.files.SaveName = bad;
  w.game.CheckBox2.setChecked(true);
  w.move("E2", "E4");
  EXPECT_EQ(w.white().size(), 1u);
  EXPECT_EQ(w.game.state().Label2.caption, "Partie nicht gespeichert: " + bad);
  EXPECT_EQ(w.game.state().Label2.fontColor, colors::kRed);
  EXPECT_EQ(w.game.state().Label9.caption, w.game.state().Label2.caption);
  EXPECT_FALSE(w.game.state().WeissAmZug);

  // A take-back whose save fails still takes the move back on the board.
  w.move("E7", "E5");
  w.files.Button7Click();
  EXPECT_EQ(w.black().size(), 0u);
  EXPECT_FALSE(w.game.state().WeissAmZug);
  EXPECT_TRUE(standsOn(w.game.state(), Art::Bauer, false, "E7"));
  EXPECT_EQ(w.game.state().Label2.caption, "Partie nicht gespeichert: " + bad);

  // A promotion's save waits for the piece; accepted by the next click on the
  // board, the failure still shows once that click is done.
  Window p(loop);
  p.files.SaveName = bad;
  p.game.CheckBox2.setChecked(true);
  const char* moves[][2] = {{"A2", "A4"}, {"B7", "B5"}, {"A4", "B5"}, {"A7", "A6"}, {"B5", "A6"},
                            {"C8", "B7"}, {"A6", "B7"}, {"B8", "C6"}, {"B7", "A8"}};
  for (auto& m : moves) p.move(m[0], m[1]);
  ASSERT_TRUE(p.game.Timer1.enabled());
  p.game.clickSquare(sq("C6"));
  EXPECT_FALSE(p.game.Timer1.enabled());
  loop.runOnce(Millis(0));
  EXPECT_EQ(p.game.state().Label2.caption, "Partie nicht gespeichert: " + bad);
  EXPECT_EQ(p.game.state().Label9.caption, p.game.state().Label2.caption);

  // The next save that works clears nothing on the board and writes the game.
  w.files.SaveName = dir.path("spiel.kvz");
  w.move("E7", "E5");
  EXPECT_EQ(w.game.state().Label2.caption, "korrekt");
  EXPECT_EQ(slurp(w.files.SaveName), "B E2 - E4\r\nB E7 - E5\r\n" + kTail);
}

TEST_F(GameFilesTest, UnderpromotionIsRecordedSavedAfterAcceptingAndReplayed) {
  Window w(loop);
  const std::string f = dir.path("spiel.kvz");
  w.files.SaveName = f;
  w.game.CheckBox2.setChecked(true);
  const char* moves[][2] = {{"A2", "A4"}, {"B7", "B5"}, {"A4", "B5"}, {"A7", "A6"}, {"B5", "A6"}, {"C8", "B7"},
                            {"A6", "B7"}, {"B8", "C6"}, {"E2", "E3"}, {"E7", "E6"}, {"H2", "H3"}, {"D8", "G5"},
                            {"B7", "A8"}};
  for (auto& m : moves) w.move(m[0], m[1]);
  // The queen on A8 gives check along the empty back row.
  EXPECT_EQ(w.white()[0], "B B7 x A8+");
  EXPECT_TRUE(w.game.Timer1.enabled());
  EXPECT_EQ(slurp(f).find("A8"), std::string::npos);  // not saved with the first candidate
  w.game.Timer1Timer();                                // rook
  w.game.Timer1Timer();                                // knight
  w.game.Button3Click();
  EXPECT_EQ(w.white()[0], "B B7 x A8=S");  // the knight gives no check
  EXPECT_EQ(w.game.state().Label2.caption, "korrekt");
  EXPECT_NE(slurp(f).find("B B7 x A8=S\r\nZeit"), std::string::npos);

  Window r(loop);
  r.files.LoadName = f;
  r.files.autoload();
  EXPECT_TRUE(r.files.refusedLines().empty());
  EXPECT_EQ(r.white(), w.white());
  EXPECT_TRUE(standsOn(r.game.state(), Art::Springer, true, "A8"));
  EXPECT_FALSE(r.game.Timer1.enabled());
  EXPECT_EQ(positionFen(r.game.state()), positionFen(w.game.state()));

  // A take-back of the reply replays the knight too.
  w.move("G5", "G4");
  w.files.Button7Click();
  EXPECT_TRUE(standsOn(w.game.state(), Art::Springer, true, "A8"));
  EXPECT_EQ(w.white()[0], "B B7 x A8=S");

  // An older file without the record still yields a queen.
  put(f, "B A2 - A4\r\nB B7 - B5\r\nB A4 x B5\r\nB A7 - A6\r\nB B5 x A6\r\nL C8 - B7\r\nB A6 x B7\r\n"
         "S B8 - C6\r\nB B7 x A8\r\nB E7 - E6\r\n");
  r.files.autoload();
  EXPECT_TRUE(standsOn(r.game.state(), Art::Dame, true, "A8"));
  EXPECT_EQ(r.white()[0], "B B7 x A8");
}

// A promotion read from a file is final: no choice runs for it, so the
// reader's next click cannot turn the other player's piece into another.
TEST_F(GameFilesTest, PromotionFromAFileIsFinalForTheReader) {
  const std::string start = "B A2 - A4\r\nB B7 - B5\r\nB A4 x B5\r\nB A7 - A6\r\nB B5 x A6\r\nL C8 - B7\r\n"
                            "B A6 x B7\r\nS B8 - C6\r\n";
  struct Case {
    const char* line;
    Art piece;
  };
  const Case cases[] = {{"B B7 x A8", Art::Dame}, {"B B7 x A8=T", Art::Turm}, {"B B7 x A8=S", Art::Springer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string f = dir.path("spiel.kvz");
    put(f, start + c.line + "\r\n" + kTail);
    Window r(loop);
    r.files.LoadName = f;
    r.files.autoload();
    EXPECT_FALSE(r.game.Timer1.enabled());
    EXPECT_FALSE(r.game.Button3.visible);
    loop.advance(Millis(2500));  // a slow reply
    r.move("G8", "F6");
    EXPECT_EQ(r.white()[0], c.line);
    EXPECT_TRUE(standsOn(r.game.state(), c.piece, true, "A8"));
    EXPECT_EQ(r.black()[0], "S G8 - F6");
  }
}

TEST_F(GameFilesTest, MailAfterAMoveWaitsForTheAcceptedPiece) {
  Window w(loop);
  std::vector<std::string> sent;
  w.game.BitBtn2Click = [&] { w.files.afterPromotion([&] { sent.push_back(w.white().empty() ? "" : w.white()[0]); }); };
  w.game.CheckBox3.setChecked(true);
  w.game.Zugeprfen1.checked = false;  // straight to the promotion
  w.move("A7", "A6");
  w.move("A2", "A7");
  w.move("A7", "B8");
  ASSERT_TRUE(w.game.Timer1.enabled());
  EXPECT_EQ(sent.size(), 2u);
  w.game.Timer1Timer();
  w.game.Button3Click();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back().substr(0, 11), "B A7 x B8=T");
}

}  // namespace
}  // namespace pp::files
