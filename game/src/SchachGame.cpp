#include "pp/game/SchachGame.h"

#include "pp/game/notation.h"

#include <utility>
#include <vector>

namespace pp::game {
namespace {

constexpr char kClockZero[] = "00:00:00";

}  // namespace

SchachGame::SchachGame(EventLoop& loop) : Timer1(loop, 1000), Timer2(loop, 1000), Timer4(loop, 1000) {
  CheckBox1.caption = "Brett drehen";
  CheckBox2.caption = "Save/Load";
  CheckBox3.caption = "automatisch senden und empfangen";
  Zugeprfen1.caption = "Züge überprüfen";
  Zugeprfen1.checked = true;
  Koordinatenanzeigen1.caption = "Koordinaten anzeigen";
  Button3.caption = "Annehmen";
  Button3.visible = false;
  Button3.isDefault = true;
  SpeedButton5.visible = false;
  SpeedButton6.visible = true;
  Timer1.onTimer = [this] { Timer1Timer(); };

  FuellenSchach();
  state_.LadenAktiv = false;
  state_.WeissAmZug = true;
}

void SchachGame::FuellenSchach() {
  setUpStartPosition(state_);
  for (pp::Label* l : {&Label5, &Label6, &Label11, &Label13}) l->caption = kClockZero;
}

void SchachGame::Button2Click() {
  CheckBox1.setChecked(false);
  // A choice left running would place its next candidate on the fresh board.
  Timer1.setEnabled(false);
  Button3.visible = false;
  FuellenSchach();
  state_.WeissAmZug = true;
  Timer2.setEnabled(true);
}

void SchachGame::clickSquare(Square sq) {
  int x = 0, y = 0;
  squareToPixel(sq, Chart1.width, Chart1.height, Koordinatenanzeigen1.checked, CheckBox1.checked(), x, y);
  Chart1ClickBackground(x, y);
}

void SchachGame::Chart1ClickBackground(int x, int y) {
  const Square sq =
      pixelToSquare(x, y, Chart1.width, Chart1.height, Koordinatenanzeigen1.checked, CheckBox1.checked());
  // The player's own move is saved and sent; not while a load is running.
  if (click(sq, true) && !state_.LadenAktiv) playerMoved();
}

void SchachGame::playerMoved() {
  if (CheckBox2.checked() && autosave) autosave();
  if (CheckBox3.checked()) {
    if (BitBtn2Click) BitBtn2Click();
    if (!Timer4.enabled()) {
      Timer4.setInterval(60000);
      Timer4.setEnabled(true);
      SpeedButton5.visible = true;
      SpeedButton6.visible = false;
    }
  }
}

Verdict SchachGame::playRecorded(Game& g, Move m) {
  GameState& s = state_;
  const Verdict v = g.play(m);
  if (!v.accepted()) {
    // The clicks' texts say why ("Fehler", "König bedroht"); should the old
    // judge take what the game refused, the board keeps the game's word.
    GameState kept = s;
    clickOn(m.from);
    clickOn(m.to);
    if (s.ListBox1.items.size() != kept.ListBox1.items.size() ||
        s.ListBox2.items.size() != kept.ListBox2.items.size()) {
      s = std::move(kept);
      Timer1.setEnabled(false);
      Button3.visible = false;
      showVerdict(Urteil::Fehler);
      finalStep();
    }
    return v;
  }
  const std::size_t ply = g.moves().size() - 1;
  const Move played = g.moves()[ply];
  Timer2.setEnabled(true);
  s.VonX = played.from.x;
  s.VonY = played.from.y;
  // Judged already: the lists only follow the game's move.
  const TargetResult r = targetClickUnjudged(s, played.to.x, played.to.y, false);
  focusList(r.weissMoved);  // as the clicks of the move would
  if (r.promotionStarted) {
    for (std::size_t k = 0; k < kUmwandlungsfiguren.size() && !candidateShown(played.promotion); ++k)
      promotionTick(s);
    const std::string entry = zugeintrag(g.positionAt(ply), played, v.urteil == Urteil::Schach);
    (r.weissMoved ? s.ListBox1 : s.ListBox2).items.front() = entry;
    s.Label1.caption = entry;
    showVerdict(v.urteil);
  }
  s.Stand = g.state();
  s.Grund = Ablehnung::abKeine;
  s.ZugVon = played.from;
  s.ZugNach = played.to;
  s.VonX = s.VonY = s.NachX = s.NachY = -1;
  finalStep();
  return v;
}

void SchachGame::clickOn(Square sq) { click(sq, false); }

bool SchachGame::click(Square sq, bool player) {
  if (Timer1.enabled()) Button3Click();
  GameState& s = state_;
  bool completed = false;

  if (s.VonX < 0) {
    Timer2.setEnabled(true);
    s.VonX = sq.x;
    s.VonY = sq.y;
    s.Label1.caption = squareText(sq.x, sq.y) + " - ";
    s.Label2.caption.clear();
    s.Grund = Ablehnung::abKeine;
    s.Zugurteil = Urteil::Keins;
  } else if (s.NachX < 0 && sq == Square{s.VonX, s.VonY}) {
    // The selected square again: the selection ends, nothing is judged.
    s.VonX = s.VonY = s.NachX = s.NachY = -1;
    s.Label1.caption.clear();
    s.Label2.caption.clear();
    s.Zugurteil = Urteil::Keins;
  } else if (s.NachX < 0) {
    // For taking back a move that leaves the own king attacked.
    Stellung before = s;
    const Square from{s.VonX, s.VonY};
    const TargetResult r = targetClick(s, sq.x, sq.y, Zugeprfen1.checked);
    s.Grund = !r.moved             ? ablehnungsgrund(before, from, sq, Zugeprfen1.checked)
              : r.ownKingAttacked ? Ablehnung::abKoenigImSchach
                                  : Ablehnung::abKeine;
    if (r.moved && !r.ownKingAttacked) {
      s.ZugVon = from;
      s.ZugNach = sq;
    }
    if (r.moved) {
      if (r.promotionStarted) {
        Button3.visible = true;
        Timer1.setInterval(1000);
        Timer1.setEnabled(true);
        focusButton3();
      }
      focusList(r.weissMoved);
      if (r.ownKingAttacked) {
        if (r.promotionStarted) {
          Timer1.setEnabled(false);
          Button3.visible = false;
        }
        const std::string tried = s.Label1.caption;
        // The take-back removes the newest entry as the list lengths tell it;
        // after a side label has handed the move over, or with move checking
        // off, that can be another move than this one, which is then undone
        // here instead.
        const bool takeBackFindsThis = !s.ListBox1.items.empty() &&
                                       (s.ListBox1.items.size() > s.ListBox2.items.size()) == r.weissMoved;
        if (player && Button7Click && !s.LadenAktiv && takeBackFindsThis) {
          Button7Click();
        } else {
          auto& mine = (r.weissMoved ? s.ListBox1 : s.ListBox2).items;
          mine.erase(mine.begin());
          static_cast<Stellung&>(s) = std::move(before);
          s.VonX = s.VonY = s.NachX = s.NachY = -1;
          s.Label1.caption = tried;
          s.Label7.caption = tried;
        }
        // After the take-back, which may have reloaded the game.
        s.Grund = Ablehnung::abKoenigImSchach;
        showVerdict(Urteil::KoenigBedroht);
        return false;
      }
      completed = true;
    }
    s.VonX = s.VonY = s.NachX = s.NachY = -1;
  } else {
    s.VonX = s.NachX = s.VonY = s.NachY = -1;
    s.Label1.caption = "  ";
  }
  finalStep();
  return completed;
}

void SchachGame::finalStep() {
  GameState& s = state_;
  s.Label7.caption = s.Label1.caption;
  s.Label9.fontColor = s.Label2.fontColor;
  s.Label9.caption = s.Label2.caption;
  showMoveCount();
}

void SchachGame::showVerdict(Urteil u) {
  showVerdict(verdictText(u), verdictColor(u));
  state_.Zugurteil = u;
}

void SchachGame::showVerdict(const std::string& text, Color fontColor) {
  GameState& s = state_;
  s.Zugurteil = Urteil::Keins;
  s.Label2.caption = text;
  s.Label2.fontColor = fontColor;
  s.Label9.caption = text;
  s.Label9.fontColor = fontColor;
}

void SchachGame::showMoveCount() { state_.Panel6.caption = "Zug:" + std::to_string(state_.ListBox1.items.size()); }

void SchachGame::focusList(bool weiss) {
  if (!(Panel1.visible && FensterSichtbar)) return;
  Button3.focused = false;
  state_.ListBox1.focused = weiss;
  state_.ListBox2.focused = !weiss;
}

void SchachGame::Timer1Timer() {
  if (!Timer1.enabled()) return;
  promotionTick(state_);
  // Another piece on the square may mate, stalemate or free the game.
  state_.Stand = partiestand(state_);
  Timer1.setInterval(1000);
  focusButton3();
}

void SchachGame::focusButton3() {
  if (!(Panel1.visible && FensterSichtbar)) return;
  state_.ListBox1.focused = state_.ListBox2.focused = false;
  Button3.focused = true;
}

bool SchachGame::candidateShown(Art art) const {
  const GameState& s = state_;
  // The stage names the next candidate, of the promoting colour.
  const bool weiss = s.Umwandlungsstufe <= 5;
  for (const Figur& f : s.liste(art, weiss))
    if (f.isOn(s.UmwandlungX, s.UmwandlungY)) return true;
  return false;
}

void SchachGame::Umwandeln(Art art) {
  if (!Timer1.enabled()) return;
  for (std::size_t k = 0; k < kUmwandlungsfiguren.size() && !candidateShown(art); ++k) Timer1Timer();
  Button3Click();
}

void SchachGame::Button3Click() {
  const bool running = Timer1.enabled();
  Timer1.setEnabled(false);
  Button3.visible = false;
  if (running && promotionAccepted) promotionAccepted();
}

}  // namespace pp::game
