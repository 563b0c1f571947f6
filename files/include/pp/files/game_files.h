#pragma once
// The game file of the main window: saving and loading ("S&peichern",
// "&Laden", autosave, autoload), the take-back "<<" and play over a shared
// file (the "Save/Load" check box, the Timer3 poll, DateiZeit).
//
// Wiring (the window composes this with a SchachGame and Clocks):
//  - Construct GameFiles on the game; it sets the game's hooks autosave,
//    Button7Click and promotionAccepted, CheckBox2.onClick ("Save/Load") and
//    Timer3.onTimer. The destructor clears them again, so destroy GameFiles
//    before the game.
//  - Forward the buttons: "S&peichern" -> Button5Click, "&Laden" ->
//    Button6Click, "<<" -> Button7Click. Start-up calls startShared with
//    "Save/Load" ticked, else autoload as its rules say; SaveName/LoadName
//    are the save and open dialogs' file names (LoadName is the settings
//    value "Spielfile").
//  - EmailGegnerEdit is the opponent address field of the mail bar: the
//    window shows this one, and the mail layers read and write it.
//    SampleAddress is what it shows before the player gives an address.
//  - MessageForm is the refused-lines window; set MessageForm.onShowModal to
//    show it modally.
//  - Wire onReplay to the clocks' fileLoaded, so a clock text that is no time
//    is said once for each load.
//  - A pawn's promotion choice runs after the move; the move's automatic
//    save waits for the accepted piece, and so should the mail sent after a
//    move: wire the game's BitBtn2Click as
//    [&] { files.afterPromotion([&] { send(); }); }.
//  - A save that fails leaves the game as it is and says so in Label2 (and
//    its mirror Label9), naming the file. So does a load of what is no game
//    file (a link, a pipe, a folder, a file far too large); a reload that
//    yields fewer moves than the board has and refuses lines keeps the
//    board's game, as a damaged file, and says so too.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pp/files/message_form.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/file_io.h"
#include "pp/platform/file_time.h"
#include "pp/platform/lifetime.h"
#include "pp/platform/poll_loop.h"

namespace pp::files {

inline constexpr char kFileFilter[] = "Kalvorins Schach File|*.kvz";
inline constexpr char kDefaultFile[] = "spiel.kvz";
inline constexpr char kTakeBackFile[] = "schach.kvz";

class GameFiles {
 public:
  GameFiles(game::SchachGame& game, EventLoop& loop, Dialogs& dialogs);
  ~GameFiles();
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  std::string SaveName;  // the save dialog's file name
  std::string LoadName;  // the open dialog's file name
  // A game file named after an address, as a receipt stores a game by mail:
  // the file's own name holds the "@", not a folder on the way to it.
  static bool namesAnAddress(const std::string& path);
  pp::Edit EmailGegnerEdit;
  // The address the field shows before the player gives one: a take-back
  // names no file after it.
  std::string SampleAddress;
  // Last-seen write time of the shared file as a DOS date-time (-1: none),
  // and the full stamp that decides whether the file has changed.
  double DateiZeit = -1;
  FileStamp DateiStempel;
  pp::Timer Timer3;  // poll of the shared file: 100 ms, 10 ms after a change
  TMessageForm MessageForm;

  void Button5Click();  // "S&peichern"
  void autosave();
  void Button6Click();  // "&Laden"
  void autoload();
  void Button7Click();  // "<<": take back the newest move
  void CheckBox2Click();
  void Timer3Timer();
  // Start-up with "Save/Load" ticked: the game is tied to the file under the
  // load name, whether it is there yet or not (a share mounted late, a file
  // the partner has not written yet), and saves go there; loads it when it
  // is there, and says so when its folder cannot be reached.
  void startShared();
  // A move of a shared game that could not be saved yet; the poll saves it
  // once the file can be reached again, and reloads nothing over it.
  bool saveOwed() const { return owed_; }

  // The game file's bytes for the game on the board.
  std::string fileBytes() const;
  // Writes the game file to path; on failure the game stays as it is, the
  // failure shows in the status line and false is returned.
  bool saveTo(const std::string& path);
  // Starts a new game and replays a file's bytes as a load does; the
  // refused lines are collected in refusedLines() and shown in MessageForm.
  // applyRotation: whether the file's rotation line is applied.
  void replay(const std::string& bytes, bool applyRotation);
  const std::vector<std::string>& refusedLines() const { return refused_; }
  // Lines that replayed as another move than their text names: a square
  // outside "A1".."H8" ("B e2 - e4") lands on the nearest edge square. The
  // move stays, as any reader of the file plays it, and the refused-lines
  // window names the line with the move it played.
  struct MisreadLine {
    std::string line;      // UTF-8, as read
    game::Square from, to;  // what was played
  };
  const std::vector<MisreadLine>& misreadLines() const { return misread_; }
  // Plays one move line as a replay does (the judge, a recorded promotion
  // piece), without saving; false when it is refused. Builds a game move by
  // move.
  bool playLine(const std::string& line);
  // Why the last save failed, naming the file and the system's reason;
  // empty after a save that worked.
  const std::string& saveError() const { return saveFailure_; }
  // Run at the start of every replay of a file's bytes (a load, a reload by
  // the poll, a take-back); the window tells the clocks (Clocks::fileLoaded).
  std::function<void()> onReplay;
  // Runs fn now, or once the running promotion choice has been accepted.
  void afterPromotion(std::function<void()> fn);
  // Records the piece accepted in a promotion in its move entry; run by the
  // game when a promotion choice is accepted.
  void promotionAccepted();

 private:
  // autoload; false when the file had nothing to replay. own: the file holds
  // the board's own game just written (a take-back), whose moves come back
  // as they were made, also those made with move checking off.
  bool autoloadFile(bool own = false);
  // replayMoves without judging the moves: the board's own game as it was.
  void replayOwnMoves(const std::string& bytes, bool applyRotation);
  void retryOwedSave();
  bool folderReachable() const;
  void remember(const FileStamp& stamp);  // the last-seen file: DateiStempel and DateiZeit
  bool readLoadName(std::string& bytes, FileStamp& stamp);  // false: unreadable, said why
  void reportUnreadable(const FileResult& r);
  // replay() in two steps: the moves, then the refused lines and the clock.
  void replayMoves(const std::string& bytes, bool applyRotation);
  void endReplay();
  std::size_t moveCount() const;  // half-moves in both lists
  void opponentFromFileName(const std::string& path);
  void reportSaveFailure();
  // One move line of a replay; judge: the game the board follows, or null
  // for the board's own judge (move checking off, or a line played alone).
  void replayLine(const std::string& raw, game::Game* judge);

  game::SchachGame& game_;
  EventLoop& loop_;
  Dialogs& dialogs_;
  // Lets a call posted to the loop see whether this object still exists.
  LifeToken life_;
  std::vector<std::string> refused_;
  std::vector<MisreadLine> misread_;
  bool owed_ = false;
  std::vector<std::string> seenMoves_;  // the moves of the game file as last written or read
  std::vector<std::function<void()>> afterPromotion_;
  bool pendingSave_ = false;
  std::string saveError_;  // UTF-8 message of the last failed save, or empty
  std::string saveFailure_;  // the same with the reason
  FileStamp lastWritten_;
};

// A window's game logic without a window: the game and its files on an event
// loop, its own unless one is given (a test clock's). What the command-line
// tool, the PGN reading and writing, tests and benchmarks run a game on.
class HeadlessGame {
  std::unique_ptr<PollLoop> ownLoop_;  // first: the members below run on it

 public:
  HeadlessGame() : HeadlessGame(nullptr) {}
  explicit HeadlessGame(EventLoop& loop) : HeadlessGame(&loop) {}
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  EventLoop& loop;
  HeadlessDialogs dialogs;
  game::SchachGame game;
  GameFiles files;

 private:
  explicit HeadlessGame(EventLoop* given)
      : ownLoop_(given ? nullptr : std::make_unique<PollLoop>()),
        loop(given ? *given : *ownLoop_),
        game(loop),
        files(game, loop, dialogs) {}
};

}  // namespace pp::files
