#pragma once
// The two game clocks. The captions of Label5 (White) and Label6 (Black) in
// the game are their only store; each Timer2 event adds one second to the
// side to move and refreshes the compact copies Label11/Label13 and the
// highlight. Constructing Clocks wires game.Timer2.onTimer to Timer2Timer;
// the window forwards clicks on the side and time labels to the Label*Click
// handlers (Label3/Label10/"Ich" -> Label3Click, Label4/Label12/Label8 ->
// Label4Click, Label5/Label11 -> Label5Click, Label6/Label13 -> Label6Click).

#include <string>

#include "pp/game/SchachGame.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"

namespace pp::files {

class Clocks {
 public:
  Clocks(game::SchachGame& game, Dialogs& dialogs, std::string appTitle = "Partiepost");
  ~Clocks();
  Clocks(const Clocks&) = delete;
  Clocks& operator=(const Clocks&) = delete;

  // Background of the running side's labels (the caption-text system colour
  // of the standard scheme) and of the other side's (button face).
  Color runningColor = colors::kWhite;
  Color idleColor = colors::kBtnFace;

  void Timer2Timer();
  void Label3Click();  // White to move, clocks run
  void Label4Click();  // Black to move, clocks run
  void Label5Click();  // pause or resume
  void Label6Click();
  // A new file's clock texts are coming: a bad one is said again.
  void fileLoaded() {
    reportedWhite_.clear();
    reportedBlack_.clear();
  }

 private:
  game::SchachGame& game_;
  Dialogs& dialogs_;
  std::string appTitle_;
  bool errorShown_ = false;  // an error box for a bad caption is open
  // The bad caption last reported per side; cleared by a good tick and by
  // a load.
  std::string reportedWhite_, reportedBlack_;
};

}  // namespace pp::files
