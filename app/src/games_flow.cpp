// The games in the games folder as the main window sees them: the list of
// the "Partien" window, and a game of them onto the board.

#include <ctime>
#include <filesystem>

#include "pp/app/schach_form.h"
#include "pp/mailplay/games_index.h"
#include "pp/platform/text.h"

namespace pp::app {

std::string TSchach_Form::shownGameFile() const {
  const mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  // The file it came from, else the one the last send saved it to.
  for (const std::string* name : {&files_->LoadName, &files_->SaveName}) {
    const std::string bare = std::filesystem::path(*name).filename().string();
    for (const mailplay::GameEntry& g : games.index.games)
      if (!bare.empty() && g.file == bare) return bare;
  }
  return {};
}

void TSchach_Form::refreshGames() {
  // A folder without games gets no index.
  const mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  if (games.changed || (games.rebuilt && !games.index.games.empty())) mailplay::saveGamesIndex(".", games.index);
  gamesList_.setGames(games.index.games, mailplay::localDayOf(std::time(nullptr)));
  gamesList_.setShown(shownGameFile());
}

bool TSchach_Form::openGame(const std::string& file) {
  mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  const mailplay::GameEntry* g = games.index.byFile(std::filesystem::path(file).filename().string());
  if (!g) {
    dialogs_.messageBox("Die Partie \"" + file + "\" liegt nicht im Spielordner.", kAppTitle, MsgIcon::Error,
                        MsgButtons::Ok);
    return false;
  }
  if (!confirmDiscard("Trotzdem die Partie " + g->file + " laden?")) return false;
  files_->LoadName = g->file;
  files_->SaveName = g->file;
  files_->autoload();
  if (!g->address.empty()) {
    GegnerAdresse = g->address;
    EmailGegnerEdit().text = g->address;
  }
  if (!g->name.empty()) Edit3.text = g->name;
  // The player's side down, whatever the file says of the last board's turn.
  game_->CheckBox1.setChecked(!g->playerWhite);
  storeLoadName();
  refreshGames();
  changed();
  return true;
}

bool TSchach_Form::newGameWith(const std::string& address) {
  const std::string opponent = trimmed(address.empty() ? EmailGegnerEdit().text : address);
  if (opponent.empty() || opponent.find('@') == std::string::npos) {
    dialogs_.messageBox("Für eine neue Partie bitte die Email-Adresse des Gegners eintragen.", kAppTitle,
                        MsgIcon::Information, MsgButtons::Ok);
    return false;
  }
  if (!confirmDiscard("Trotzdem eine neue Partie beginnen?")) return false;
  const mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
  std::vector<std::string> taken;
  for (const mailplay::GameEntry& g : games.index.games) taken.push_back(g.file);
  // The address as a file name gives, with ".kvz" taken off again.
  const std::string plain = mailplay::attachmentName(opponent);
  const std::string file = mailplay::newGameFileName(plain.substr(0, plain.size() - 4), taken);
  game_->Button2Click();
  GegnerAdresse = opponent;
  EmailGegnerEdit().text = opponent;
  files_->SaveName = file;
  files_->LoadName = file;
  // On disk at once: the index knows the game from its file.
  files_->autosave();
  storeLoadName();
  refreshGames();
  changed();
  return true;
}

}  // namespace pp::app
