#pragma once
// The game part of the main window: its game state, the controls the move
// handlers read and write, and the handlers themselves.
//
// How later layers wire in:
//  - The window creates one SchachGame on its event loop and shows the models
//    (state().Label1 ..., CheckBox1, Button3, the piece lists) after every
//    event; it forwards a click on the board as Chart1ClickBackground(x, y)
//    with x, y relative to the board's top-left corner, and keeps
//    Chart1.width/height and FensterSichtbar up to date.
//  - Hooks (std::function members, empty by default) are the calls that
//    leave the game: Button7Click (take-back; set by the game-file layer),
//    autosave (game file), BitBtn2Click (send by mail), promotionAccepted.
//    They fire after the player's own clicks on the board only
//    (Chart1ClickBackground, clickSquare), never while a load runs
//    (LadenAktiv), and never for a replayed move (clickOn, playRecorded):
//    a move that leaves the own king attacked is then (or when Button7Click
//    is not set, or would remove another side's newest move) taken back here
//    by restoring the position from before the click, with VonX..NachY reset.
//  - Timer2 (clocks) and Timer4 (mail receipt) are enabled by the handlers;
//    their onTimer belongs to the layers that own them. Timer1 is the
//    promotion choice and is wired here.
//  - CheckBox1/2/3 run their onClick when their state changes; the window
//    sets those handlers (rotation, "Save/Load", automatic mail).
//  - To judge without side effects use wouldAccept and acceptedMoves of
//    rules.h on state(): they try each pair on a copy of the position
//    (Stellung, the state without the move lists, which the judge never
//    reads) and fire nothing.
//  - Button2Click also ends a running promotion choice, so that its next
//    candidate does not land on the fresh board.

#include <functional>
#include <string>

#include "pp/game/game.h"
#include "pp/game/game_state.h"
#include "pp/game/rules.h"
#include "pp/platform/controls.h"
#include "pp/platform/event_loop.h"

namespace pp::game {

class SchachGame {
 public:
  explicit SchachGame(EventLoop& loop);
  SchachGame(const SchachGame&) = delete;
  SchachGame& operator=(const SchachGame&) = delete;

  GameState& state() { return state_; }
  const GameState& state() const { return state_; }

  // --- controls the handlers use -------------------------------------------
  struct Board {
    int width = 400;
    int height = 400;
  };
  Board Chart1;                        // the board's size in pixels
  pp::CheckBox CheckBox1;              // "Brett drehen"
  pp::CheckBox CheckBox2;              // "Save/Load"
  pp::CheckBox CheckBox3;              // "automatisch senden und empfangen"
  pp::MenuItem Zugeprfen1;             // "Züge überprüfen" (checked)
  pp::MenuItem Koordinatenanzeigen1;   // "Koordinaten anzeigen"
  pp::Button Button3;                  // "Annehmen", hidden, default button
  pp::Panel Panel1;                    // side panel with the move lists
  pp::Button SpeedButton5;             // automatic receipt on (hidden at start)
  pp::Button SpeedButton6;             // automatic receipt off (shown at start)
  pp::Label Label5, Label6;            // clocks White, Black ("00:00:00")
  pp::Label Label11, Label13;          // their compact mirrors
  bool FensterSichtbar = false;        // the main window is shown
  pp::Timer Timer1;                    // promotion choice, 1000 ms
  pp::Timer Timer2;                    // clocks, 1000 ms
  pp::Timer Timer4;                    // automatic mail receipt

  // --- hooks -------------------------------------------------------------
  std::function<void()> Button7Click;
  std::function<void()> autosave;
  std::function<void()> BitBtn2Click;
  // A running promotion choice was accepted (Button3Click), also during a
  // replay: the game-file layer records the accepted piece in the move entry.
  std::function<void()> promotionAccepted;

  // --- board model -----------------------------------------------------
  int checkpoition(double x, double y) { return pp::game::checkpoition(state_, x, y); }
  void deletefigur(int x, int y, bool weiss) { pp::game::deletefigur(state_, x, y, weiss); }
  void FuellenSchach();
  void Button2Click();

  // --- rules -----------------------------------------------------------
  bool DarfBauer(int fx, int fy, int tx, int ty, bool weiss) { return pp::game::DarfBauer(state_, fx, fy, tx, ty, weiss); }
  bool DarfSpring(int fx, int fy, int tx, int ty, bool weiss) { return pp::game::DarfSpring(state_, fx, fy, tx, ty, weiss); }
  bool Darflaeufer(int fx, int fy, int tx, int ty, bool weiss) { return pp::game::Darflaeufer(state_, fx, fy, tx, ty, weiss); }
  bool Darfturm(int fx, int fy, int tx, int ty, bool weiss) { return pp::game::Darfturm(state_, fx, fy, tx, ty, weiss); }
  bool DarfKoenig(int fx, int fy, int tx, int ty, bool weiss) { return pp::game::DarfKoenig(state_, fx, fy, tx, ty, weiss); }
  int IstSchach(bool weiss, double x, double y) { return pp::game::IstSchach(state_, weiss, x, y); }

  // --- move input ------------------------------------------------------
  void Chart1ClickBackground(int x, int y);
  // A click on the centre of a square for the board's current size,
  // coordinates and rotation (what a replay or a test clicks).
  void clickSquare(Square sq);
  // A click that has found its square, as a replay enters a line: what a
  // click on the board does once the pixel is read, without saving, sending
  // or a take-back through the file.
  void clickOn(Square sq);
  // A recorded move (a file's line) as a replay plays it: judged and made by
  // g, the game this window's state follows, and then made on the piece and
  // move lists without a click, a timer or a hook; a promotion becomes the
  // piece m names at once. A move g refuses is entered as the player's two
  // clicks would be, so the status line says why, and the board stays.
  Verdict playRecorded(Game& g, Move m);
  void Zugeprfen1Click() { Zugeprfen1.checked = !Zugeprfen1.checked; }

  // --- status line -----------------------------------------------------
  // The verdict in Label2 and its mirror Label9 in the compact bar.
  void showVerdict(Urteil u);
  // A message in the verdict's place (Zugurteil becomes Keins).
  void showVerdict(const std::string& text, Color fontColor);
  // Panel6: "Zug:" and the number of White's moves.
  void showMoveCount();

  // --- promotion choice -------------------------------------------------
  void Timer1Timer();
  void Button3Click();
  // Picks a piece of the running choice directly: shows it, then accepts it.
  void Umwandeln(Art art);

 private:
  void finalStep();
  // One click on a square; true when it completed a move. player: the
  // player's own click, whose move into check is taken back through the file.
  bool click(Square sq, bool player);
  // After the player's own move: the automatic save and the mail.
  void playerMoved();
  // The candidate of the promotion choice standing on its square is `art`.
  bool candidateShown(Art art) const;
  void focusList(bool weiss);
  void focusButton3();

  GameState state_;
};

}  // namespace pp::game
