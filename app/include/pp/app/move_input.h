#pragma once
// Moves without a mouse, and the confirmation of a move, for the main
// window: the move field under the board, the board's keyboard focus square
// and the setting "Zug bestätigen". Every move goes through the game's click
// handler on its squares, the path a click takes, so verdict, texts, saving
// and mailing are those of a click. The texts shown and spoken are all here.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pp/game/SchachGame.h"
#include "pp/game/move_entry.h"
#include "pp/platform/controls.h"

namespace pp::app {

class MoveInput {
 public:
  explicit MoveInput(game::SchachGame& game);
  MoveInput(const MoveInput&) = delete;
  MoveInput& operator=(const MoveInput&) = delete;

  // --- captions ------------------------------------------------------------
  Label LabelZug{"&Zug:"};  // the field's label; Alt+Z reaches the field
  Edit Zugfeld;
  Button ZugBestaetigen{"&Bestätigen", false};  // shown while a move waits
  // Board menu entry and setting: a move waits for a yes before it leaves.
  MenuItem Zugbestaetigen1{"Zug bestätigen"};

  // The save and send hooks of the game wrap through here once the game
  // files and the mail are wired, so a waiting move holds them back.
  // poll: the shared file's poll, paused while a move waits, so that no
  // reload replaces the board under it.
  void wrapHooks(pp::Timer* poll = nullptr);

  // --- the field ---------------------------------------------------------------
  // Enter: confirms a waiting move; else plays the typed move, or says in the
  // refusal line why not and plays nothing.
  void enter();
  // Tab: completes a prefix that fits one move, or names those it fits.
  void complete();
  // Escape: takes a waiting move back, else drops the selection.
  void escape();

  // --- the board by keyboard ---------------------------------------------------
  // The focus square, moved on screen (a turned board turns the arrows too).
  game::Square cursor{5, 2};
  void moveCursor(int right, int up);
  // Space or Enter on the board: picks up or puts down on the focus square.
  void pick();
  // A piece letter while a promotion choice runs (D T L S or Q R B N); false
  // when the letter chose nothing.
  bool promotionLetter(char c);

  // A click on the board (pixels), as the mouse gives it.
  void boardClick(int x, int y);

  // --- confirmation ---------------------------------------------------------------
  // A move waits; not once something else replaced the game (a load, a new
  // game, a take-back, a received game): then there is nothing left to confirm.
  bool waiting() const { return waiting_ && !stale(); }
  void confirm();
  void takeBack();

  // What the refusal line shows: this input's message, then the judge's reason.
  std::string refusalLine(const std::string& grundText) const;
  const std::string& message() const { return message_; }

  // --- what a screen reader says -------------------------------------------------
  // "e4, weißer Bauer" / "e4, leer".
  std::string squareSpeech(game::Square sq) const;
  static constexpr const char* kBoardName = "Schachbrett";
  // "Weiß am Zug. Letzter Zug: B E2 - E4"; the end of the game when it is over.
  std::string boardSpeech(const std::string& amZug, const std::string& stand) const;
  // The board's description: how to play it by keyboard.
  static constexpr const char* kBoardHelp =
      "Pfeiltasten wählen ein Feld, Leertaste oder Enter nimmt die Figur auf und setzt sie ab, Escape lässt sie los";
  static constexpr const char* kFieldHelp =
      "Zug eingeben, z. B. Sf3, Nf3, exd5, e8=D, O-O oder g1-f3; Enter spielt ihn, Tab ergänzt ihn";
  // The shortcuts, for the help window.
  static std::vector<std::pair<std::string, std::string>> shortcuts();

  std::function<void()> onChange;

 private:
  // One click of the squares, held back when the setting is on.
  void clickSquare(game::Square sq);
  void playClick(const std::function<void()>& click);
  void say(std::string m);
  bool stale() const;
  // Ends the waiting: the poll runs again as it did; false when it was stale.
  bool endWaiting();
  std::string movesText(const std::vector<game::Move>& moves, game::Buchstaben b) const;
  void changed() {
    if (onChange) onChange();
  }

  game::SchachGame& game_;
  std::string message_;
  bool holding_ = false;   // a click runs that may make a move to hold back
  bool waiting_ = false;   // a move waits for its yes
  std::vector<std::function<void()>> held_;  // its save and send, in order
  // The game and clocks before the waiting move.
  game::GameState before_;
  std::string clocksBefore_[4];
  std::vector<std::string> madeWhite_, madeBlack_;  // the lists right after the waiting move
  pp::Timer* poll_ = nullptr;
  bool pollWasOn_ = false;
};

}  // namespace pp::app
