#include "pp/app/move_input.h"

#include <algorithm>

#include "pp/files/clock_text.h"

namespace pp::app {

using game::Art;
using game::Square;

namespace {

const char* pieceName(Art a) {
  switch (a) {
    case Art::Bauer: return "Bauer";
    case Art::Laeufer: return "Läufer";
    case Art::Springer: return "Springer";
    case Art::Turm: return "Turm";
    case Art::Dame: return "Dame";
    case Art::Koenig: return "König";
  }
  return "";
}

std::string lowerSquare(Square sq) {
  std::string t = game::squareText(sq.x, sq.y);
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'A' + 'a');
  return t;
}

}  // namespace

MoveInput::MoveInput(game::SchachGame& game) : game_(game) {}

void MoveInput::wrapHooks(pp::Timer* poll) {
  poll_ = poll;
  for (std::function<void()>* hook : {&game_.autosave, &game_.BitBtn2Click}) {
    std::function<void()> inner = *hook;
    *hook = [this, inner] {
      if (!inner) return;
      if (holding_)
        held_.push_back(inner);
      else
        inner();
    };
  }
}

void MoveInput::say(std::string m) {
  message_ = std::move(m);
  changed();
}

std::string MoveInput::refusalLine(const std::string& grundText) const {
  if (message_.empty()) return grundText;
  if (grundText.empty()) return message_;
  return message_ + " – " + grundText;
}

void MoveInput::playClick(const std::function<void()>& click) {
  auto& s = game_.state();
  const bool target = s.VonX >= 1 && s.NachX < 0;
  if (!Zugbestaetigen1.checked || !target) {
    click();
    return;
  }
  before_ = s;
  clocksBefore_[0] = game_.Label5.caption;
  clocksBefore_[1] = game_.Label6.caption;
  clocksBefore_[2] = game_.Label11.caption;
  clocksBefore_[3] = game_.Label13.caption;
  const std::size_t moves = s.ListBox1.items.size() + s.ListBox2.items.size();
  holding_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{holding_};
  click();
  const bool moved = game::accepted(s.Zugurteil) && s.ListBox1.items.size() + s.ListBox2.items.size() > moves;
  if (moved) {
    waiting_ = true;
    madeWhite_ = s.ListBox1.items;
    madeBlack_ = s.ListBox2.items;
    pollWasOn_ = poll_ && poll_->enabled();
    if (poll_) poll_->setEnabled(false);
    ZugBestaetigen.visible = true;
    message_ = "Zug wartet: Enter bestätigt, Escape nimmt ihn zurück";
  } else {
    held_.clear();
  }
}

void MoveInput::clickSquare(Square sq) {
  playClick([&] { game_.clickSquare(sq); });
}

bool MoveInput::stale() const {
  const auto& s = game_.state();
  return s.ListBox1.items != madeWhite_ || s.ListBox2.items != madeBlack_;
}

bool MoveInput::endWaiting() {
  const bool fresh = waiting_ && !stale();
  waiting_ = false;
  ZugBestaetigen.visible = false;
  if (!fresh) held_.clear();
  if (poll_ && pollWasOn_) poll_->setEnabled(true);
  pollWasOn_ = false;
  return fresh;
}

void MoveInput::boardClick(int x, int y) {
  if (waiting_ && stale()) endWaiting();
  if (waiting_) {
    say("Erst den Zug bestätigen (Enter) oder zurücknehmen (Escape)");
    return;
  }
  message_.clear();
  playClick([&] { game_.Chart1ClickBackground(x, y); });
  changed();
}

void MoveInput::confirm() {
  if (!waiting_) return;
  if (!endWaiting()) {
    message_.clear();
    changed();
    return;
  }
  // The piece shown is the one the player confirms.
  if (game_.Timer1.enabled()) game_.Button3Click();
  message_.clear();
  auto held = std::move(held_);
  held_.clear();
  for (auto& fn : held) fn();
  changed();
}

void MoveInput::takeBack() {
  if (!waiting_) return;
  // Something else replaced the game meanwhile: that stays.
  if (!endWaiting()) {
    message_.clear();
    changed();
    return;
  }
  held_.clear();
  game_.Timer1.setEnabled(false);
  game_.Button3.visible = false;
  auto& s = game_.state();
  const bool weiss = before_.WeissAmZug;
  // The time the move waited was the mover's, not the opponent's.
  const auto moverNow = files::parseClockText(weiss ? game_.Label5.caption : game_.Label6.caption);
  const auto otherNow = files::parseClockText(weiss ? game_.Label6.caption : game_.Label5.caption);
  const auto otherBefore = files::parseClockText(clocksBefore_[weiss ? 1 : 0]);
  s = before_;
  s.VonX = s.VonY = s.NachX = s.NachY = -1;
  s.Label1.caption.clear();
  s.Label2.caption.clear();
  s.Label7.caption.clear();
  s.Label9.caption.clear();
  s.Zugurteil = game::Urteil::Keins;
  s.Grund = game::Ablehnung::abKeine;
  if (moverNow && otherNow && otherBefore) {
    const std::string mover = files::formatClockText(*moverNow + std::max(0, *otherNow - *otherBefore));
    const std::string other = clocksBefore_[weiss ? 1 : 0];
    (weiss ? game_.Label5 : game_.Label6).caption = mover;
    (weiss ? game_.Label11 : game_.Label13).caption = mover;
    (weiss ? game_.Label6 : game_.Label5).caption = other;
    (weiss ? game_.Label13 : game_.Label11).caption = other;
  }
  game_.showMoveCount();
  say("Zug zurückgenommen");
}

void MoveInput::enter() {
  if (waiting_ && stale()) endWaiting();
  if (waiting_) {
    confirm();
    return;
  }
  const auto& s = game_.state();
  const bool checking = game_.Zugeprfen1.checked;
  const game::Zugeingabe z = game::readMoveEntry(s, Zugfeld.text, checking);
  const std::string typed = Zugfeld.text;
  switch (z.fehler) {
    case game::EingabeFehler::Leer: return;
    case game::EingabeFehler::Unverstanden:
      game_.state().Grund = game::Ablehnung::abKeine;
      say("Kein Zug: " + typed);
      return;
    case game::EingabeFehler::Illegal:
      game_.state().Grund = z.grund;
      say("Nicht erlaubt: " + typed);
      return;
    case game::EingabeFehler::Mehrdeutig:
      game_.state().Grund = game::Ablehnung::abKeine;
      say("Mehrdeutig: " + movesText(z.kandidaten, z.buchstaben));
      return;
    case game::EingabeFehler::Keiner: break;
  }
  message_.clear();
  // A selection made on the board gives way to the typed move.
  if (s.VonX >= 1 && s.NachX < 0) game_.clickSquare({s.VonX, s.VonY});
  if (game_.Timer1.enabled()) game_.Button3Click();
  game_.clickSquare(z.zug.from);
  clickSquare(z.zug.to);
  if (z.figur && game_.Timer1.enabled()) {
    // The promotion piece typed: chosen before anything is saved or sent.
    game_.Umwandeln(*z.figur);
  }
  if (game::accepted(s.Zugurteil)) Zugfeld.text.clear();
  cursor = z.zug.to;
  changed();
}

void MoveInput::complete() {
  const game::Vervollstaendigung v = game::completeMoveEntry(game_.state(), Zugfeld.text, game_.Zugeprfen1.checked);
  if (!v.text.empty()) {
    Zugfeld.text = v.text;
    message_.clear();
  } else if (v.moves.size() > 1) {
    std::string list;
    const std::size_t shown = std::min<std::size_t>(v.moves.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + v.moves[i];
    if (shown < v.moves.size()) list += ", …";
    message_ = "Möglich: " + list;
  } else if (!Zugfeld.text.empty()) {
    message_ = "Kein Zug beginnt mit " + Zugfeld.text;
  }
  changed();
}

void MoveInput::escape() {
  if (waiting_ && stale()) endWaiting();
  if (waiting_) {
    takeBack();
    return;
  }
  const auto& s = game_.state();
  if (s.VonX >= 1 && s.NachX < 0) {
    // The selected square again ends the selection.
    game_.clickSquare({s.VonX, s.VonY});
    changed();
  }
}

std::string MoveInput::movesText(const std::vector<game::Move>& moves, game::Buchstaben b) const {
  std::string t;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (i) t += i + 1 == moves.size() ? " oder " : ", ";
    t += game::sanIn(game_.state(), moves[i], b);
  }
  return t;
}

void MoveInput::moveCursor(int right, int up) {
  const bool turned = game_.CheckBox1.checked();
  cursor.x = std::clamp(cursor.x + (turned ? -right : right), 1, 8);
  cursor.y = std::clamp(cursor.y + (turned ? -up : up), 1, 8);
  changed();
}

void MoveInput::pick() {
  if (waiting_ && stale()) endWaiting();
  if (waiting_) {
    say("Erst den Zug bestätigen (Enter) oder zurücknehmen (Escape)");
    return;
  }
  message_.clear();
  clickSquare(cursor);
  changed();
}

bool MoveInput::promotionLetter(char c) {
  if (!game_.Timer1.enabled()) return false;
  Art a{};
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'D': case 'Q': a = Art::Dame; break;
    case 'T': case 'R': a = Art::Turm; break;
    case 'L': case 'B': a = Art::Laeufer; break;
    case 'S': case 'N': a = Art::Springer; break;
    default: return false;
  }
  game_.Umwandeln(a);
  changed();
  return true;
}

std::string MoveInput::squareSpeech(Square sq) const {
  const auto& s = game_.state();
  std::string t = lowerSquare(sq);
  // The later list wins where two share a square, as the board shows it.
  const char* name = nullptr;
  bool weiss = true;
  for (Art a : game::kArten)
    for (bool w : {true, false})
      for (const game::Figur& f : s.liste(a, w))
        if ((a == Art::Koenig || !f.parked()) && f.isOn(sq.x, sq.y)) {
          name = pieceName(a);
          weiss = w;
        }
  if (!name) return t + ", leer";
  const bool dame = std::string(name) == "Dame";
  return t + ", " + (weiss ? (dame ? "weiße " : "weißer ") : (dame ? "schwarze " : "schwarzer ")) + name;
}

std::string MoveInput::boardSpeech(const std::string& amZug, const std::string& stand) const {
  const auto& s = game_.state();
  std::string t = amZug.empty() ? stand : amZug;
  // The newest entry: White's list is longer only right after White's move.
  const bool whiteLast = s.ListBox1.items.size() > s.ListBox2.items.size();
  const auto& list = whiteLast ? s.ListBox1.items : s.ListBox2.items;
  if (!list.empty()) t += ". Letzter Zug: " + list.front();
  if (waiting()) t += ". " + message_;
  return t;
}

std::vector<std::pair<std::string, std::string>> MoveInput::shortcuts() {
  return {
      {"Alt+Z", "Zugfeld: einen Zug eintippen, Enter spielt ihn, Tab ergänzt ihn"},
      {"Pfeiltasten", "auf dem Brett ein Feld wählen"},
      {"Leertaste, Enter", "auf dem Brett die Figur aufnehmen und absetzen"},
      {"Escape", "die gewählte Figur loslassen; einen wartenden Zug zurücknehmen"},
      {"D T L S oder Q R B N", "bei der Umwandlung die neue Figur wählen"},
      {"Enter, Alt+B", "mit \"Zug bestätigen\": den wartenden Zug bestätigen"},
      {"Alt+P, Alt+L", "Speichern, Laden"},
      {"Alt+N", "Neues Spiel"},
      {"Alt+S, Alt+E", "Senden, Empfangen"},
  };
}

}  // namespace pp::app
