#include "pp/files/game_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "pp/files/file_io.h"
#include "pp/files/game_text.h"
#include "pp/files/text.h"
#include "pp/platform/text.h"

namespace pp::files {

using game::Art;

namespace {
// The dialogs' default extension: a name typed without one gets ".kvz".
std::string withDefaultExtension(const std::string& name) {
  return baseName(name).find('.') == std::string::npos ? name + ".kvz" : name;
}

// The index in the choice's order of the piece with this letter; -1 for none.
int kindIndex(char letter) {
  for (std::size_t k = 0; k < game::kUmwandlungsfiguren.size(); ++k)
    if (game::letter(game::kUmwandlungsfiguren[k].art) == letter) return int(k);
  return -1;
}

// The candidate of a promotion standing on (x, y): its index in the choice's
// order and its colour; -1 when none stands there.
int candidateOn(const game::GameState& s, int x, int y, bool& weiss) {
  for (bool w : {true, false})
    for (int k = 0; k < 4; ++k)
      for (const auto& f : s.liste(game::kUmwandlungsfiguren[std::size_t(k)].art, w))
        if (f.isOn(x, y)) {
          weiss = w;
          return k;
        }
  return -1;
}
}  // namespace

GameFiles::GameFiles(game::SchachGame& game, EventLoop& loop, Dialogs& dialogs)
    : Timer3(loop, 100), game_(game), loop_(loop), dialogs_(dialogs) {
  game_.autosave = [this] {
    // The move's save waits until the promotion piece has been accepted.
    if (game_.Timer1.enabled())
      pendingSave_ = true;
    else
      autosave();
  };
  game_.Button7Click = [this] { Button7Click(); };
  game_.promotionAccepted = [this] { promotionAccepted(); };
  game_.CheckBox2.onClick = [this] { CheckBox2Click(); };
  Timer3.onTimer = [this] { Timer3Timer(); };
}

GameFiles::~GameFiles() {
  game_.autosave = nullptr;
  game_.Button7Click = nullptr;
  game_.promotionAccepted = nullptr;
  game_.CheckBox2.onClick = nullptr;
}

std::string GameFiles::fileBytes() const {
  const auto& s = game_.state();
  return gameFileBytes(s.ListBox1.items, s.ListBox2.items, game_.Label5.caption, game_.Label6.caption,
                       game_.CheckBox1.checked());
}

bool GameFiles::saveTo(const std::string& path) {
  const FileResult w = pp::writeFileAtomic(path, fileBytes());
  if (w.ok) {
    saveError_.clear();
    saveFailure_.clear();
    lastWritten_ = w.stamp;
    const auto& s = game_.state();
    seenMoves_ = playingOrder(s.ListBox1.items, s.ListBox2.items);
    return true;
  }
  saveError_ = "Partie nicht gespeichert: " + path;
  saveFailure_ = saveError_ + " (" + w.error + ")";
  reportSaveFailure();
  return false;
}

void GameFiles::reportSaveFailure() {
  if (!saveError_.empty()) game_.showVerdict(saveError_, colors::kRed);
}

void GameFiles::Button5Click() {
  auto name = dialogs_.saveFileName(kFileFilter, SaveName.empty() ? kDefaultFile : SaveName);
  if (!name || name->empty()) return;
  SaveName = withDefaultExtension(*name);
  saveTo(SaveName);
}

void GameFiles::autosave() {
  Timer3.setEnabled(false);
  if (SaveName.empty() || SaveName == ".kvz") SaveName = kDefaultFile;
  LoadName = SaveName;
  // The stamp of what this program wrote, so its own poll does not reload it;
  // taken from the written file itself, not by name, which another program
  // may already have replaced.
  const bool saved = saveTo(SaveName);
  remember(saved ? lastWritten_ : fileStamp(SaveName));
  // A shared game's move that did not reach the file is saved by the poll
  // once the file can be reached again.
  owed_ = !saved && game_.CheckBox2.checked();
  Timer3.setEnabled(game_.CheckBox2.checked());
}

bool GameFiles::folderReachable() const {
  struct stat st{};
  return ::stat(dirOf(SaveName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void GameFiles::startShared() {
  if (LoadName.empty()) LoadName = SaveName.empty() ? std::string(kDefaultFile) : SaveName;
  // Tied to the file whether it is there yet or not: saving elsewhere would
  // split the game from the partner's, who watches this file.
  SaveName = LoadName;
  remember(fileStamp(LoadName));
  if (fileStamp(LoadName).exists)
    autoload();
  else if (!folderReachable())
    game_.showVerdict("Gemeinsame Datei nicht erreichbar: " + LoadName, colors::kRed);
  Timer3.setEnabled(game_.CheckBox2.checked());
}

void GameFiles::retryOwedSave() {
  if (!folderReachable()) return;
  // Only over the game as this program last saw it, or one that the board's
  // game continues (or none yet): a file that holds another game meanwhile
  // is not overwritten; it waits for the player.
  const FileResult r = readWholeFile(SaveName);
  if (r.ok || r.failure == FileFailure::Missing) {
    const std::vector<std::string> there = r.ok ? moveLinesOf(r.bytes) : std::vector<std::string>();
    const auto& s = game_.state();
    const std::vector<std::string> mine = playingOrder(s.ListBox1.items, s.ListBox2.items);
    const bool continued = there.size() <= mine.size() && std::equal(there.begin(), there.end(), mine.begin());
    if (!continued && there != seenMoves_) {
      game_.showVerdict("Gemeinsame Datei hält eine andere Partie, Zug nicht gespeichert: " + SaveName,
                        colors::kRed);
      return;
    }
  }
  autosave();
  if (!owed_) game_.showVerdict("Zug nachträglich gespeichert: " + SaveName, colors::kGreen);
}

void GameFiles::remember(const FileStamp& stamp) {
  DateiStempel = stamp;
  DateiZeit = dosFileTime(stamp);
}

bool GameFiles::namesAnAddress(const std::string& path) {
  // A folder such as "ownCloud - anna@cloud.example" names nobody.
  const std::string base = baseName(path);
  return base.find(".kvz") != std::string::npos && base.find('@') != std::string::npos;
}

void GameFiles::opponentFromFileName(const std::string& path) {
  // Only a name that is an address ("partner@example.org.kvz", as a receipt
  // stores it) names the opponent; "partie1.kvz" would become the next
  // mail's recipient.
  if (!namesAnAddress(path)) return;
  std::string base = baseName(path);
  auto p = base.find(".kvz");
  if (p != std::string::npos) base.erase(p);
  EmailGegnerEdit.text = trimmed(base);
}

bool GameFiles::readLoadName(std::string& bytes, FileStamp& stamp) {
  FileResult r = readWholeFile(LoadName);
  if (!r.ok) {
    reportUnreadable(r);
    return false;
  }
  bytes = std::move(r.bytes);
  stamp = r.stamp;
  return true;
}

void GameFiles::reportUnreadable(const FileResult& r) {
  // A missing file is the quiet case of the shared folder: the other
  // program is just replacing it, or no game has been saved yet.
  const char* why = nullptr;
  switch (r.failure) {
    case FileFailure::None:
    case FileFailure::Missing: return;
    case FileFailure::Link: why = " ist eine Verknüpfung"; break;
    case FileFailure::NotRegular: why = " ist keine Datei"; break;
    case FileFailure::TooLarge: why = " ist zu groß für eine Spieldatei"; break;
    case FileFailure::Io: why = ""; break;
  }
  game_.showVerdict("Partie nicht geladen: " + LoadName + why, colors::kRed);
}

void GameFiles::Button6Click() {
  game_.Timer2.setEnabled(false);
  auto name = dialogs_.openFileName(kFileFilter, LoadName.empty() ? kDefaultFile : LoadName);
  if (!name || name->empty()) return;
  LoadName = *name;
  owed_ = false;  // the player chose the game on the board now
  if (!fileStamp(LoadName).exists && fileStamp(withDefaultExtension(LoadName)).exists)
    LoadName = withDefaultExtension(LoadName);
  game_.state().LadenAktiv = true;
  opponentFromFileName(LoadName);
  game_.CheckBox1.setChecked(true);
  const FileResult r = readWholeFile(LoadName);
  // The file as read is the one seen: with "Save/Load" ticked the poll must
  // not load it (and show its refused lines) a second time.
  if (game_.CheckBox2.checked()) remember(r.stamp);
  replay(r.ok ? r.bytes : std::string(), true);  // an unreadable file reads like an empty one
  if (!r.ok) reportUnreadable(r);                // said after the new game's status
  game_.showMoveCount();
}

bool GameFiles::autoloadFile(bool own) {
  if (!fileStamp(LoadName).exists) {
    reportUnreadable(readWholeFile(LoadName));  // a pipe, a folder, a dangling link
    return false;
  }
  game_.Timer2.setEnabled(false);
  Timer3.setEnabled(false);
  game_.state().LadenAktiv = true;
  opponentFromFileName(LoadName);
  std::string bytes;
  FileStamp stamp;
  if (!readLoadName(bytes, stamp) || bytes.empty() || bytes[0] == '\x1A') {
    game_.Timer2.setEnabled(true);
    Timer3.setEnabled(game_.CheckBox2.checked());
    game_.state().LadenAktiv = false;
    return false;
  }
  // The stamp of the file actually read: a newer file renamed into place
  // meanwhile still counts as a change for the next poll.
  remember(stamp);
  seenMoves_ = moveLinesOf(bytes);
  const bool rotate = !game_.CheckBox2.checked();
  const std::size_t had = moveCount();
  const std::string before = had ? fileBytes() : std::string();
  replayMoves(bytes, rotate);
  if (own && !refused_.empty()) {
    // Moves made with move checking off, now switched on: they are the
    // board's own and come back as they were made.
    replayOwnMoves(bytes, rotate);
    endReplay();
  } else if (!refused_.empty() && moveCount() < had) {
    // Fewer moves than the board has and lines that are no moves: not a
    // newer game but a damaged file. Keep the game, as it was made; the
    // next save mends the file.
    replayOwnMoves(before, rotate);
    refused_.clear();
    misread_.clear();
    game_.Timer2.setEnabled(true);
    game_.showVerdict("Spieldatei beschädigt, Partie behalten: " + LoadName, colors::kRed);
  } else {
    endReplay();
  }
  Timer3.setEnabled(game_.CheckBox2.checked());
  return true;
}

std::size_t GameFiles::moveCount() const {
  const auto& s = game_.state();
  return s.ListBox1.items.size() + s.ListBox2.items.size();
}

void GameFiles::autoload() { autoloadFile(); }

void GameFiles::replay(const std::string& bytes, bool applyRotation) {
  replayMoves(bytes, applyRotation);
  endReplay();
}

void GameFiles::replayOwnMoves(const std::string& bytes, bool applyRotation) {
  const bool checking = game_.Zugeprfen1.checked;
  game_.Zugeprfen1.checked = false;
  replayMoves(bytes, applyRotation);
  game_.Zugeprfen1.checked = checking;
}

void GameFiles::replayMoves(const std::string& bytes, bool applyRotation) {
  auto& s = game_.state();
  s.LadenAktiv = true;
  pendingSave_ = false;
  afterPromotion_.clear();
  refused_.clear();
  misread_.clear();
  if (onReplay) onReplay();
  game_.Button2Click();
  // With move checking on, the game's rules judge every line.
  std::optional<game::Game> judge;
  if (game_.Zugeprfen1.checked) judge.emplace();
  const std::vector<std::string> lines = splitLines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Zeit") == std::string::npos) {
      replayLine(lines[i], judge ? &*judge : nullptr);
      continue;
    }
    game_.Label5.caption = cp1252ToUtf8(clockValueOf(lines[i]));
    if (++i >= lines.size()) break;
    game_.Label6.caption = cp1252ToUtf8(clockValueOf(lines[i]));
    if (++i >= lines.size()) break;
    if (applyRotation) game_.CheckBox1.setChecked(lines[i].find("JA") != std::string::npos);
  }
  s.LadenAktiv = false;
}

void GameFiles::endReplay() {
  if (!refused_.empty() || !misread_.empty()) {
    MessageForm.DisplayMemo.Lines = refused_;
    for (const MisreadLine& m : misread_)
      MessageForm.DisplayMemo.Lines.push_back(m.line + "   (gespielt als " + game::squareText(m.from.x, m.from.y) +
                                              " - " + game::squareText(m.to.x, m.to.y) + ")");
    MessageForm.ShowModal();
  }
  game_.Timer2.setEnabled(true);
}

bool GameFiles::playLine(const std::string& line) {
  // By square, as a replay enters it: nothing is saved or sent.
  const std::size_t n = refused_.size();
  const std::size_t m = misread_.size();
  replayLine(line, nullptr);
  misread_.resize(m);
  if (refused_.size() == n) return true;
  refused_.resize(n);
  return false;
}

void GameFiles::replayLine(const std::string& raw, game::Game* judge) {
  auto& s = game_.state();
  const auto m = readMoveLine(raw);
  const auto move = moveOfLine(raw);
  if (!m || !move) {
    refused_.push_back(cp1252ToUtf8(raw));
    return;
  }
  // A letter or digit outside the board lands on the nearest edge square;
  // the line is named with the move it played.
  const game::Square named{static_cast<unsigned char>(m->fromFile) - 'A' + 1,
                           static_cast<unsigned char>(m->fromRank) - '0'},
      namedTo{static_cast<unsigned char>(m->toFile) - 'A' + 1, static_cast<unsigned char>(m->toRank) - '0'};
  const bool misread = named != move->from || namedTo != move->to;
  if (judge) {
    // By the game's rules; a recorded promotion piece is played as that
    // piece, without the choice running.
    if (!game_.playRecorded(*judge, recordedMove(judge->position(), *move)).accepted()) {
      refused_.push_back(cp1252ToUtf8(raw));
      return;
    }
    if (misread) misread_.push_back({cp1252ToUtf8(raw), move->from, move->to});
    return;
  }
  // Move checking off: the board's own judge, which lets any piece move.
  game_.clickOn(move->from);
  game_.clickOn(move->to);
  // A move that leaves the own king attacked was taken back by the game
  // (without a nested save and load while a file is replayed): refused.
  if (!game::accepted(s.Zugurteil)) {
    refused_.push_back(cp1252ToUtf8(raw));
    return;
  }
  if (misread) misread_.push_back({cp1252ToUtf8(raw), move->from, move->to});
  if (!game_.Timer1.enabled()) return;
  // A promotion from a file is final: only the player who made the move
  // chooses, on the board. Left running, the choice would cycle on the
  // reader's board and its next click would take whatever piece shows.
  // Without a letter the piece is a queen.
  const int want = std::max(0, kindIndex(m->promotion));
  // Show the recorded piece as the player saw it before accepting it.
  for (int k = 0; k < 4; ++k) {
    bool weiss = true;
    if (candidateOn(s, s.UmwandlungX, s.UmwandlungY, weiss) == want) break;
    game_.Timer1Timer();
  }
  game_.Button3Click();  // records the piece through the game's promotionAccepted hook
}

void GameFiles::promotionAccepted() {
  auto& s = game_.state();
  bool weiss = true;
  const int k = candidateOn(s, s.UmwandlungX, s.UmwandlungY, weiss);
  auto& list = weiss ? s.ListBox1 : s.ListBox2;
  const std::string target = game::squareText(s.UmwandlungX, s.UmwandlungY);
  if (k >= 0 && !list.items.empty()) {
    const std::string old = list.items[0];
    if (old.size() >= 9 && old[0] == 'B' && old.compare(7, 2, target) == 0) {
      const auto& king = s.liste(Art::Koenig, !weiss);
      const bool check =
          !king.empty() && game_.IstSchach(!weiss, std::trunc(king[0].X), std::trunc(king[0].Y)) > 0;
      const char piece = game::letter(game::kUmwandlungsfiguren[std::size_t(k)].art);
      const std::string now = k == 0 ? old.substr(0, 9) + (check ? "+" : "") : withPromotion(old, piece, check);
      if (now != old) {
        list.items[0] = now;
        if (s.Label1.caption == old) {
          s.Label1.caption = s.Label7.caption = now;
          if (game::accepted(s.Zugurteil))
            game_.showVerdict(check ? game::Urteil::Schach : game::Urteil::Korrekt);
        }
      }
    }
  }
  if (pendingSave_) {
    pendingSave_ = false;
    if (game_.CheckBox2.checked() && !s.LadenAktiv) {
      autosave();
      // Accepted by a click on the board, the click goes on and clears the
      // status line: say it again once the click is done.
      if (!saveError_.empty())
        loop_.post([this, alive = life_.watch()] {
          if (!alive.gone()) reportSaveFailure();
        });
    }
  }
  auto later = std::move(afterPromotion_);
  afterPromotion_.clear();
  for (auto& fn : later) fn();
}

void GameFiles::afterPromotion(std::function<void()> fn) {
  if (game_.Timer1.enabled())
    afterPromotion_.push_back(std::move(fn));
  else
    fn();
}

void GameFiles::Button7Click() {
  auto& s = game_.state();
  if (s.ListBox1.items.empty()) return;
  auto& newest = s.ListBox1.items.size() > s.ListBox2.items.size() ? s.ListBox1 : s.ListBox2;
  newest.items.erase(newest.items.begin());
  if (SaveName.empty() || SaveName == ".kvz") {
    // The address names a file in the working folder, never elsewhere; and
    // only one the player gave: the next start would take a file named after
    // the sample for a game by mail and bring back this stale position.
    const std::string address = trimmed(EmailGegnerEdit.text);
    const std::string who = baseName(address);
    SaveName = who.empty() || who == "." || who == ".." || address == SampleAddress ? std::string(kTakeBackFile)
                                                                                    : who + ".kvz";
  }
  // The player's side stays: with "Save/Load" ticked the reload's new game
  // would turn the board back to White's.
  const bool turned = game_.CheckBox1.checked();
  const std::string bytes = fileBytes();
  autosave();
  LoadName = SaveName;
  if (!(saveError_.empty() && autoloadFile(true))) {
    // Nothing to read back (the save failed): rebuild the shortened game from
    // memory, so board and lists still agree and nothing is lost.
    game_.Timer2.setEnabled(false);
    Timer3.setEnabled(false);
    replayOwnMoves(bytes, !game_.CheckBox2.checked());
    endReplay();
    Timer3.setEnabled(game_.CheckBox2.checked());
    reportSaveFailure();
  }
  game_.CheckBox1.setChecked(turned);
}

void GameFiles::CheckBox2Click() {
  if (SaveName.empty()) SaveName = kDefaultFile;
  LoadName = SaveName;
  remember(fileStamp(SaveName));
  Timer3.setEnabled(game_.CheckBox2.checked());
}

void GameFiles::Timer3Timer() {
  // An unsaved move is saved first and never reloaded over.
  if (owed_ && !game_.Timer1.enabled()) retryOwedSave();
  if (owed_) {
    game_.showMoveCount();
    return;
  }
  if (fileStamp(LoadName) != DateiStempel) {
    const bool turned = game_.CheckBox1.checked();
    remember(fileStamp(LoadName));
    autoload();
    Timer3.setInterval(10);
    Timer3.setEnabled(game_.CheckBox2.checked());
    game_.CheckBox1.setChecked(turned);
  }
  game_.showMoveCount();
}

}  // namespace pp::files
