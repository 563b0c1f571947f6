#pragma once
// Sending the game by mail: the main window's "&Senden". Saves the game under
// the opponent's address plus ".kvz", composes the move mail in a send window
// (recipient, sender, the marker and the last move as subject, the game file
// as the only attachment) and shows that window modally until it closes.

#include <functional>
#include <string>

#include "pp/files/game_files.h"
#include "pp/game/SchachGame.h"
#include "pp/mailplay/games_index.h"
#include "pp/mailplay/smtp_test_form.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"

namespace pp::mailplay {

// The parts of the main window the send flow reads and writes.
struct SendFlowWindow {
  game::SchachGame& game;
  files::GameFiles& files;
  const Edit& EmailMeineEdit;  // own address
  const Edit& Edit1;           // own name
  const Edit& Edit3;           // opponent's name
  std::string& GegnerAdresse;
  std::string& IchAdresse;
};

// The move the subject names: the newest entry of the side that moved
// last, "" before the first move.
std::string newestMove(const game::GameState& state);

// "address(Name)", or the address alone for an empty name. In the name a
// ";" becomes ",", parentheses and control characters become blanks.
std::string addressWithName(const std::string& address, const std::string& name);

// The game file's name for an opponent address: the address plus ".kvz" as
// a bare file name in the working folder: "/" and control characters, which
// would make it a path or break a listing, become "_".
std::string attachmentName(const std::string& opponentAddress);

// The bare name of the file the board's game is kept in: the file it was
// loaded from when the games folder's index knows that as a game with this
// opponent (one of several with one address), else attachmentName.
std::string boardGameFile(const GamesIndex& index, const std::string& loadName, const std::string& opponent);

struct SendFlowOptions {
  std::string iniPath = TSmtpTestForm::defaultIniPath();
  // Shows the composed window modally and returns when it has closed; when
  // empty the window counts as closed at once.
  std::function<void(TSmtpTestForm&)> showModal;
  // The screen the send window is centred on by default.
  int screenWidth = 1024, screenHeight = 768;
};

// The send flow; returns after the send window has closed and been released,
// with what became of its last "Senden" (Idle: closed without one). A game
// file that cannot be saved is reported in a message box and nothing is sent
// (Failed).
SendState runSendFlow(const SendFlowWindow& w, EventLoop& loop, Dialogs& dialogs, const SendFlowOptions& options);

}  // namespace pp::mailplay
