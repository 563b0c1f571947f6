#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"
#include "pp/files/game_text.h"
#include "pp/game/fen.h"
#include "pp/testing/temp_dir.h"

namespace pp::files {
namespace {

using pp::test::TempDir;

class SharedFileTest : public ::testing::Test {
 protected:
  void join(Window& w) {
    w.files.SaveName = shared;
    w.game.CheckBox2.setChecked(true);
  }
  // Both play on the shared file and `a` has opened with E2-E4, which one
  // poll later has had time to reach `b`.
  void openOnSharedFile(Window& a, Window& b) {
    join(a);
    join(b);
    a.move("E2", "E4");
    loop.advance(Millis(100));
  }
  ManualClock clock;
  PollLoop loop{clock};
  TempDir dir;
  std::string shared = dir.path("spiel.kvz");
};

TEST_F(SharedFileTest, MovesTravelBothWaysAndOwnSavesAreNotReloaded) {
  Window a(loop), b(loop), spectator(loop);
  join(a);
  join(b);
  join(spectator);
  EXPECT_EQ(a.files.LoadName, shared);
  EXPECT_EQ(a.files.DateiZeit, -1);
  EXPECT_TRUE(a.files.Timer3.enabled());
  EXPECT_EQ(a.files.Timer3.interval(), 100);
  b.game.CheckBox1.setChecked(true);  // Black's player turns the board

  a.move("E2", "E4");
  EXPECT_NE(a.files.DateiZeit, -1);
  loop.advance(Millis(100));
  EXPECT_EQ(a.newGames, 0);  // its own save
  EXPECT_EQ(b.newGames, 1);
  EXPECT_EQ(b.white(), a.white());
  EXPECT_FALSE(b.game.state().WeissAmZug);
  EXPECT_TRUE(b.game.CheckBox1.checked());  // local orientation kept
  EXPECT_EQ(b.files.Timer3.interval(), 10);
  EXPECT_EQ(b.game.state().Panel6.caption, "Zug:1");

  // The reply comes within the same 2-second step of the file time.
  b.move("E7", "E5");
  loop.advance(Millis(100));
  EXPECT_EQ(a.files.DateiZeit, b.files.DateiZeit);
  EXPECT_EQ(a.newGames, 1);
  EXPECT_EQ(a.black(), std::vector<std::string>{"B E7 - E5"});
  a.move("G1", "F3");
  loop.advance(Millis(100));
  for (Window* w : {&a, &b, &spectator}) {
    EXPECT_EQ(positionFen(w->game.state()), positionFen(a.game.state()));
    EXPECT_EQ(w->game.state().Panel6.caption, "Zug:2");
  }
  EXPECT_EQ(spectator.newGames, 3);

  // "Zug:" is rewritten on every tick, also without a change.
  spectator.game.state().Panel6.caption.clear();
  loop.advance(Millis(10));
  EXPECT_EQ(spectator.game.state().Panel6.caption, "Zug:2");
  EXPECT_EQ(spectator.newGames, 3);
}

TEST_F(SharedFileTest, EveryKindOfChangeIsSeenOnce) {
  Window a(loop), b(loop);
  openOnSharedFile(a, b);
  ASSERT_EQ(b.newGames, 1);

  // Rewritten in place by another program: same size, same inode, a write
  // time that differs by less than the 2-second step.
  const std::string changed = "B D2 - D4\r\n" + slurp(shared).substr(11);
  const FileStamp before = fileStamp(shared);
  {
    int fd = ::open(shared.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, changed.data(), changed.size()), ssize_t(changed.size()));
    const std::int64_t ns = before.mtimeNs + 1'000'000;
    timespec ts[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::futimens(fd, ts), 0);
    ::close(fd);
  }
  ASSERT_EQ(fileStamp(shared).inode, before.inode);
  loop.advance(Millis(10));
  EXPECT_EQ(b.newGames, 2);
  EXPECT_EQ(b.white(), std::vector<std::string>{"B D2 - D4"});
  loop.advance(Millis(50));
  EXPECT_EQ(b.newGames, 2);

  // Replaced by a file with the very same time and size.
  const FileStamp now = fileStamp(shared);
  ASSERT_TRUE(writeFileAtomic(shared, "B C2 - C4\r\n" + changed.substr(11)).ok);
  timespec same[2] = {{now.mtimeNs / 1'000'000'000, now.mtimeNs % 1'000'000'000},
                      {now.mtimeNs / 1'000'000'000, now.mtimeNs % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, shared.c_str(), same, 0), 0);
  loop.advance(Millis(10));
  EXPECT_EQ(b.newGames, 3);
  EXPECT_EQ(b.white(), std::vector<std::string>{"B C2 - C4"});

  // A vanished file is one change that loads nothing; it is seen again when
  // it comes back.
  ASSERT_EQ(::unlink(shared.c_str()), 0);
  loop.advance(Millis(10));
  EXPECT_EQ(b.files.DateiZeit, -1);
  EXPECT_EQ(b.white(), std::vector<std::string>{"B C2 - C4"});
  loop.advance(Millis(30));
  a.move("E7", "E5");
  loop.advance(Millis(10));
  EXPECT_EQ(b.newGames, 4);
}

TEST_F(SharedFileTest, ManualSaveIsReloadedOnceLoadIsNotAndUntickingStopsPolling) {
  Window a(loop);
  join(a);
  a.move("E2", "E4");
  a.dialogs.fileAnswers.push_back(shared);
  a.files.Button5Click();
  loop.advance(Millis(100));
  EXPECT_EQ(a.newGames, 1);  // the manual save does not record the time
  loop.advance(Millis(100));
  EXPECT_EQ(a.newGames, 1);

  // "&Laden" has seen the file it read: the poll does not load it again,
  // so a refused line is shown once per load.
  const std::string other = dir.path("other.kvz");
  put(other, "B D2 - D4\r\nB E7 - E4\r\n");
  a.dialogs.fileAnswers.push_back(other);
  a.files.Button6Click();
  EXPECT_EQ(a.newGames, 2);
  EXPECT_EQ(a.files.MessageForm.shownCount, 1);
  for (int i = 0; i < 3; ++i) loop.advance(Millis(100));
  EXPECT_EQ(a.newGames, 2);
  EXPECT_EQ(a.files.MessageForm.shownCount, 1);
  EXPECT_EQ(a.white(), std::vector<std::string>{"B D2 - D4"});
  // A later change of that file is still seen.
  put(other, "B D2 - D4\r\nB D7 - D5\r\n");
  struct stat st{};
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 4, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  loop.advance(Millis(100));
  EXPECT_EQ(a.newGames, 3);
  EXPECT_EQ(a.black(), std::vector<std::string>{"B D7 - D5"});

  a.files.SaveName = dir.path("third.kvz");
  a.game.CheckBox2.setChecked(false);
  EXPECT_FALSE(a.files.Timer3.enabled());
  EXPECT_EQ(a.files.LoadName, a.files.SaveName);
  EXPECT_EQ(a.files.DateiZeit, -1);
}

TEST_F(SharedFileTest, PollingPausesWhileRefusedLinesAreShown) {
  Window a(loop);
  join(a);
  put(shared, "B E2 - E5\r\n");
  bool pollingDuringWindow = true;
  a.files.MessageForm.onShowModal = [&](TMessageForm&) { pollingDuringWindow = a.files.Timer3.enabled(); };
  loop.advance(Millis(100));
  EXPECT_EQ(a.files.MessageForm.shownCount, 1);
  EXPECT_FALSE(pollingDuringWindow);
  EXPECT_TRUE(a.files.Timer3.enabled());
  loop.advance(Millis(100));
  EXPECT_EQ(a.files.MessageForm.shownCount, 1);
}

// The opponent may write the shared folder: a link put in place of the game
// file is neither read (its target's text would show as refused lines) nor
// written through (the next move would overwrite the target).
TEST_F(SharedFileTest, LinkInPlaceOfTheSharedFileIsNeitherReadNorWrittenThrough) {
  Window a(loop), b(loop);
  openOnSharedFile(a, b);
  ASSERT_EQ(b.white().size(), 1u);

  TempDir home("home");
  const std::string secret = home.file("authorized_keys", "ssh-ed25519 AAAA player@home\n");
  ASSERT_EQ(::unlink(shared.c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), shared.c_str()), 0);
  loop.advance(Millis(100));
  EXPECT_EQ(b.files.MessageForm.shownCount, 0);
  EXPECT_EQ(b.white().size(), 1u);
  EXPECT_EQ(b.game.state().Label2.caption, "Partie nicht geladen: " + shared + " ist eine Verknüpfung");
  loop.advance(Millis(50));  // said once, not on every tick
  EXPECT_EQ(b.newGames, 1);

  b.move("E7", "E5");
  b.files.Button7Click();
  EXPECT_EQ(slurp(secret), "ssh-ed25519 AAAA player@home\n");
  EXPECT_EQ(b.game.state().Label2.caption, "Partie nicht gespeichert: " + shared);
  EXPECT_TRUE(std::filesystem::is_symlink(shared));
}

// Garbage written over the shared file by some other writer must not reset
// the board: the next local move would save the empty game over the file
// and the game would be lost for both players.
TEST_F(SharedFileTest, CorruptedSharedFileKeepsTheGameOnTheBoard) {
  Window a(loop), b(loop);
  join(a);
  join(b);
  const char* moves[][2] = {{"E2", "E4"}, {"E7", "E5"}, {"G1", "F3"}, {"B8", "C6"}};
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    (i % 2 ? b : a).move(moves[i][0], moves[i][1]);
    loop.advance(Millis(100));
  }
  ASSERT_EQ(b.white().size() + b.black().size(), 4u);
  const std::string fen = positionFen(b.game.state());

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"binary garbage", std::string("\x7F" "ELF\x02\x01\x01\0\0\0garbage\r\n", 20)},
      {"a cut-off copy", "B E2 - E4\r\nB E7 - E"},
      {"text of another program", "[core]\n\trepositoryformatversion = 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(shared, c.bytes);
    loop.advance(Millis(100));
    EXPECT_EQ(positionFen(b.game.state()), fen);
    EXPECT_EQ(b.white().size() + b.black().size(), 4u);
    EXPECT_EQ(b.game.state().Label2.caption, "Spieldatei beschädigt, Partie behalten: " + shared);
  }
  // The next move writes the whole game back for both.
  a.move("F1", "C4");
  loop.advance(Millis(100));
  EXPECT_EQ(b.white().size() + b.black().size(), 5u);
  EXPECT_EQ(positionFen(b.game.state()), positionFen(a.game.state()));
  EXPECT_TRUE(b.files.refusedLines().empty());

  // A file that refuses lines but holds more moves is still the newer game.
  put(shared, slurp(shared) + "B Z9 - Z9\r\n");
  loop.advance(Millis(100));
  EXPECT_EQ(b.files.refusedLines().size(), 1u);
}

// The game kept over a damaged file is the board's game as it was made,
// also with moves made while move checking was off.
TEST_F(SharedFileTest, DamagedFileKeepsMovesMadeWithoutChecking) {
  Window b(loop);
  join(b);
  b.game.Zugeprfen1.checked = false;
  b.move("A2", "A5");  // no pawn move
  b.move("E7", "E5");
  b.game.Zugeprfen1.checked = true;
  b.move("G1", "F3");
  loop.advance(Millis(100));
  const std::string fen = positionFen(b.game.state());
  put(shared, "B E2 - E4\r\nB E7 - E\r\n");
  loop.advance(Millis(100));
  EXPECT_EQ(b.white(), (std::vector<std::string>{"S G1 - F3", "B A2 - A5"}));
  EXPECT_EQ(b.black(), std::vector<std::string>{"B E7 - E5"});
  EXPECT_EQ(positionFen(b.game.state()), fen);
  EXPECT_EQ(b.game.state().Label2.caption, "Spieldatei beschädigt, Partie behalten: " + shared);
  EXPECT_TRUE(b.game.Zugeprfen1.checked);
}

}  // namespace
}  // namespace pp::files

namespace pp::files {
namespace {

// Each program starts as the window does: "Save/Load" ticked first (the save
// name becomes "spiel.kvz" in its own folder), then the stored load name,
// the shared file, which is not there yet.
class LateShareTest : public SharedFileTest {
 protected:
  void startOn(Window& w, const std::string& file) {
    w.game.CheckBox2.setChecked(true);
    w.files.LoadName = file;
    w.files.startShared();
  }
  TempDir home;
  pp::test::WorkingDir cwd{home.root()};
};

TEST_F(LateShareTest, AGameStartedBeforeTheShareIsThereStaysOneGame) {
  const std::string folder = dir.path("share");
  const std::string file = folder + "/spiel.kvz";
  Window a(loop), b(loop);
  startOn(a, file);
  startOn(b, file);
  EXPECT_EQ(a.files.SaveName, file);
  EXPECT_EQ(a.game.state().Label2.caption, "Gemeinsame Datei nicht erreichbar: " + file);

  // The move cannot be saved: it stays on the board, and the poll loads
  // nothing over it.
  a.move("E2", "E4");
  EXPECT_EQ(a.game.state().Label2.caption, "Partie nicht gespeichert: " + file);
  EXPECT_TRUE(a.files.saveOwed());
  loop.advance(Millis(500));
  EXPECT_EQ(a.white(), std::vector<std::string>{"B E2 - E4"});

  // The share comes: the move is saved there and reaches the partner, whose
  // reply goes there too.
  std::filesystem::create_directories(folder);
  loop.advance(Millis(100));
  EXPECT_FALSE(a.files.saveOwed());
  EXPECT_EQ(a.game.state().Label2.caption, "Zug nachträglich gespeichert: " + file);
  loop.advance(Millis(100));
  EXPECT_EQ(b.white(), std::vector<std::string>{"B E2 - E4"});
  b.move("E7", "E5");
  loop.advance(Millis(100));
  EXPECT_EQ(a.black(), std::vector<std::string>{"B E7 - E5"});
  a.move("G1", "F3");
  loop.advance(Millis(100));
  EXPECT_EQ(b.white().size(), 2u);
  EXPECT_EQ(moveLinesOf(slurp(file)), (std::vector<std::string>{"B E2 - E4", "B E7 - E5", "S G1 - F3"}));
  EXPECT_FALSE(std::filesystem::exists(home.path("spiel.kvz")));
}

TEST_F(LateShareTest, AnUnsavedMoveNeverOverwritesAnotherGame) {
  const std::string folder = dir.path("share");
  const std::string file = folder + "/spiel.kvz";
  Window a(loop);
  startOn(a, file);
  a.move("D2", "D4");
  ASSERT_TRUE(a.files.saveOwed());
  // Meanwhile someone else began another game in that file.
  std::filesystem::create_directories(folder);
  put(file, "B E2 - E4\r\n" + std::string("Zeit wei\xDF: 00:00:01\r\nZeit schwarz: 00:00:00\r\nInvers: NEIN\r\n"));
  loop.advance(Millis(200));
  EXPECT_EQ(a.white(), std::vector<std::string>{"B D2 - D4"});
  EXPECT_EQ(slurp(file).substr(0, 11), "B E2 - E4\r\n");
  EXPECT_EQ(a.game.state().Label2.caption,
            "Gemeinsame Datei hält eine andere Partie, Zug nicht gespeichert: " + file);
  // A take-back that could not be saved is saved over the game it shortens.
  const std::string other = dir.path("other");
  std::filesystem::create_directories(other);
  put(other + "/spiel.kvz", slurp(file));
  Window t(loop);
  startOn(t, other + "/spiel.kvz");
  EXPECT_EQ(t.white(), std::vector<std::string>{"B E2 - E4"});
  std::filesystem::rename(other, other + ".away");
  t.files.Button7Click();
  EXPECT_TRUE(t.files.saveOwed());
  loop.advance(Millis(200));
  std::filesystem::rename(other + ".away", other);
  loop.advance(Millis(200));
  EXPECT_FALSE(t.files.saveOwed());
  EXPECT_TRUE(moveLinesOf(slurp(other + "/spiel.kvz")).empty());
  EXPECT_TRUE(t.white().empty());
  // The folder there but the file not yet: the first move goes into it.
  Window c(loop);
  startOn(c, dir.path("share/neu.kvz"));
  EXPECT_EQ(c.game.state().Label2.caption, "");
  c.move("E2", "E4");
  EXPECT_EQ(slurp(dir.path("share/neu.kvz")).substr(0, 11), "B E2 - E4\r\n");
}

}  // namespace
}  // namespace pp::files
