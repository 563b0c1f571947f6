#pragma once
// A headless main window for the send tests: the game window of the
// game-file tests plus the mail bar's fields, in a scratch working folder.

#include <string>

#include "fixture.h"
#include "pp/mailplay/send_flow.h"
#include "pp/mailplay/smtp_test_form.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"
#include "pp/testing/temp_dir.h"

namespace pp::mailplay::test {

struct Player : files::Window {
  explicit Player(PollLoop& l) : files::Window(l), loop(l) {}

  SendFlowWindow window() { return {game, files, EmailMeineEdit, Edit1, Edit3, GegnerAdresse, IchAdresse}; }
  // "&Senden" with a script for the modal window.
  void send(std::function<void(TSmtpTestForm&)> script) {
    SendFlowOptions o;
    o.iniPath = iniPath;
    o.showModal = std::move(script);
    runSendFlow(window(), loop, dialogs, o);
  }

  PollLoop& loop;
  Edit EmailMeineEdit{"alice@chess.test"}, Edit1{"Alice"}, Edit3{"Bob"};
  std::string GegnerAdresse, IchAdresse;
  std::string iniPath;
};

// The send window by itself, shown, on a loop and dialogs of its own.
struct ShownSendWindow {
  explicit ShownSendWindow(const std::string& iniPath) : form(loop, dialogs, iniPath) { form.Show(); }

  PollLoop loop;
  pp::test::DrainedAtEnd drained{loop};
  HeadlessDialogs dialogs;
  TSmtpTestForm form;
};

}  // namespace pp::mailplay::test
