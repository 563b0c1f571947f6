#include "pp/files/clocks.h"

#include "pp/files/clock_text.h"

namespace pp::files {

Clocks::Clocks(game::SchachGame& game, Dialogs& dialogs, std::string appTitle)
    : game_(game), dialogs_(dialogs), appTitle_(std::move(appTitle)) {
  game_.Timer2.onTimer = [this] { Timer2Timer(); };
}

Clocks::~Clocks() { game_.Timer2.onTimer = nullptr; }

void Clocks::Timer2Timer() {
  // A game that is over has no clock running.
  if (game_.state().Stand.vorbei() && game_.Zugeprfen1.checked) {
    game_.Timer2.setEnabled(false);
    return;
  }
  const bool weiss = game_.state().WeissAmZug;
  Label& running = weiss ? game_.Label5 : game_.Label6;
  auto next = clockPlusOneSecond(running.caption);
  if (!next) {
    // The conversion error reaches the user like any exception; the rest of
    // the tick is abandoned. It is said once per load (a received file's
    // clock would otherwise open a box every second), and while its box is
    // open (the timer keeps firing behind a modal box) none is stacked on it.
    std::string& reported = weiss ? reportedWhite_ : reportedBlack_;
    if (errorShown_ || reported == running.caption) return;
    reported = running.caption;
    errorShown_ = true;
    dialogs_.showException(clockConversionError(running.caption), appTitle_);
    errorShown_ = false;
    return;
  }
  (weiss ? reportedWhite_ : reportedBlack_).clear();
  running.caption = *next;
  game_.Label11.caption = game_.Label5.caption;
  game_.Label13.caption = game_.Label6.caption;
  game_.Timer2.setInterval(1000);
  const Color white = weiss ? runningColor : idleColor;
  const Color black = weiss ? idleColor : runningColor;
  game_.Label5.color = game_.Label11.color = white;
  game_.Label6.color = game_.Label13.color = black;
}

void Clocks::Label3Click() {
  game_.state().WeissAmZug = true;
  game_.Timer2.setEnabled(true);
}

void Clocks::Label4Click() {
  game_.state().WeissAmZug = false;
  game_.Timer2.setEnabled(true);
}

void Clocks::Label5Click() { game_.Timer2.setEnabled(!game_.Timer2.enabled()); }
void Clocks::Label6Click() { game_.Timer2.setEnabled(!game_.Timer2.enabled()); }

}  // namespace pp::files
