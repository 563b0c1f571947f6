#include "pp/app/schach_form.h"

#include "pp/app/pgn_menu.h"
#include "pp/files/file_io.h"
#include "pp/files/pgn.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "pp/files/file_io.h"
#include "pp/files/game_text.h"
#include "pp/files/text.h"
#include <filesystem>

#include "pp/app/games_folder.h"

#include "pp/platform/cp1252.h"

namespace pp::app {

TSchach_Form::TSchach_Form(EventLoop& loop, Dialogs& dialogs, std::string settingsFile)
    : loop_(loop),
      dialogs_(dialogs),
      settings_(std::move(settingsFile)),
      game_(std::make_unique<game::SchachGame>(loop)),
      files_(std::make_unique<files::GameFiles>(*game_, loop, dialogs)),
      clocks_(std::make_unique<files::Clocks>(*game_, dialogs, kAppTitle)),
      board_(*game_) {
  Panel1().width = 280;
  Panel1().visible = true;
  files_->EmailGegnerEdit.text = kSampleOpponentMail;
  game_->CheckBox1.onClick = [this] { CheckBox1Click(); };
  files_->onReplay = [this] {
    if (clocks_) clocks_->fileLoaded();
  };
  setUpReceipt();
  // The mail after a move waits for a running promotion choice, so that it
  // carries the piece the player took.
  game_->BitBtn2Click = [this] { files_->afterPromotion([this] { BitBtn2Click(); }); };
  sendIniPath = besideSettings(mailplay::kSendIniName);
}

std::string TSchach_Form::besideSettings(const std::string& bareName) const {
  return siblingPath(settings_.filePath(), bareName);
}

void TSchach_Form::BitBtn2Click() {
  if (sending_) return;
  sending_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{sending_};
  mailplay::SendFlowOptions options;
  options.iniPath = sendIniPath;
  options.showModal = showSendWindow;
  options.screenWidth = ScreenWidth;
  options.screenHeight = ScreenHeight;
  const mailplay::SendState sent = mailplay::runSendFlow(
      {*game_, *files_, EmailMeineEdit, Edit1, Edit3, GegnerAdresse, IchAdresse}, loop_, dialogs_, options);
  // The mail bar's status line tells what became of the move, as it does
  // for a receipt.
  Label14.caption = sent == mailplay::SendState::Sent ? "Zug an " + GegnerAdresse + " gesendet" : "Zug nicht gesendet";
  changed();
}

TSchach_Form::~TSchach_Form() {
  receipt_.reset();
  startupReceive_.reset();
  // The game-file layer unhooks itself from the game, so it goes first.
  clocks_.reset();
  files_.reset();
}

namespace {
std::string fieldText(const std::string& s) { return utf8Prefix(s, kFieldLength); }
}  // namespace

bool TSchach_Form::exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TSchach_Form::FormCreate() {
  game_->FuellenSchach();
  auto& s = game_->state();
  s.LadenAktiv = false;
  s.Label1.caption.clear();
  s.Label2.caption.clear();
  s.Label7.caption.clear();
  s.Label9.caption.clear();
  GegnerAdresse.clear();
  IchAdresse.clear();
  s.WeissAmZug = true;
  try {
    readSettings();
  } catch (const std::exception& e) {
    // A bad value keeps its default; a key that cannot be made leaves the rest
    // at what was read so far.
    dialogs_.showException(e.what(), kAppTitle);
  }
  enterGamesFolder();
  board_.showAvailableSets();
  try {
    settings_.closeKey();
  } catch (const std::exception& e) {
    dialogs_.showException(e.what(), kAppTitle);
  }
  try {
    board_.loadTickedSet();
  } catch (const std::exception& e) {
    dialogs_.showException(e.what(), kAppTitle);
  }
  asStarted_ = settingsToStore();
  changed();
}

void TSchach_Form::enterGamesFolder() {
  if (GamesFolder.empty()) GamesFolder = defaultGamesFolder(DocumentsFolder);
  if (GamesFolder.empty()) return;
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  GamesFolder = resolveAgainst(here, GamesFolder);
  std::string reason;
  if (enterFolder(GamesFolder, reason))
    startFolder_ = here;
  else
    dialogs_.messageBox("Der Spielordner \"" + GamesFolder + "\" kann nicht angelegt werden: " + reason +
                            ".\nDie Dateien bleiben in \"" + here + "\".",
                        kAppTitle, MsgIcon::Warning, MsgButtons::Ok);
}

void TSchach_Form::openSettingsKey() {
  // Creates the parent first, then the key itself; a failure names this
  // key, the program's, not the first parent that was missing.
  settings_.createKey(kSettingsKey);
  settings_.openKey(kSettingsKey, true);
}

void TSchach_Form::readSettings() {
  openSettingsKey();
  const SettingsStore& r = settings_;
  auto& g = *game_;
  unread_.clear();
  std::string firstError;
  // A value of the wrong type keeps its default and is not written back
  // unless the player changes it; the values after it are read all the same.
  auto read = [&](const char* name, const auto& apply) {
    if (!r.valueExists(name)) return;
    try {
      apply();
    } catch (const SettingsError& e) {
      unread_.insert(name);
      if (firstError.empty()) firstError = e.what();
    }
  };
  read("Brettdrehen", [&] { g.CheckBox1.setChecked(r.readBool("Brettdrehen")); });
  read("Koordinatenanzeigen1", [&] { board_.setCoordinates(r.readBool("Koordinatenanzeigen1")); });
  read("Autoload", [&] { g.CheckBox2.setChecked(r.readBool("Autoload")); });
  read("AutoEmail", [&] { g.CheckBox3.setChecked(r.readBool("AutoEmail")); });
  read("Gegner", [&] { Edit3.text = fieldText(r.readString("Gegner")); });
  read("GegnerEmail", [&] { EmailGegnerEdit().text = fieldText(r.readString("GegnerEmail")); });
  read("Ich", [&] { Edit1.text = fieldText(r.readString("Ich")); });
  read("IchEmail", [&] { EmailMeineEdit.text = fieldText(r.readString("IchEmail")); });
  read("Spielfile", [&] { files_->LoadName = r.readString("Spielfile"); });
  read("Spielordner", [&] { GamesFolder = r.readString("Spielordner"); });
  read("Kompakt", [&] {
    if (r.readBool("Kompakt")) SpeedButton1Click();
  });
  if (Panel1().visible) {
    bool mailBarHidden = true;
    read("Kompakt2", [&] { mailBarHidden = r.readBool("Kompakt2"); });
    if (mailBarHidden) SpeedButton3Click();
  }
  // Whatever the file holds, the window's arithmetic gets values it can add
  // without overflowing.
  auto geometry = [&](const char* name, int lowest) {
    return std::clamp(r.readInteger(name), lowest, kFarGeometry);
  };
  read("Brettbreit", [&] { Width = geometry("Brettbreit", 1); });
  read("Bretthoch", [&] { Height = geometry("Bretthoch", 1); });
  read("Brettleft", [&] { Left = geometry("Brettleft", -kFarGeometry); });
  read("Bretttop", [&] { Top = geometry("Bretttop", -kFarGeometry); });
  ++geometryRevision;
  read("Brettmax", [&] {
    if (r.readBool("Brettmax")) windowState = WindowState::Maximized;
  });
  read("Figurenanpassen", [&] { board_.Figurengreanpassen1.checked = r.readBool("Figurenanpassen"); });
  read("Figuren1", [&] { board_.FigurenVariante11.checked = r.readBool("Figuren1"); });
  read("Figuren2", [&] { board_.FigurenVariante21.checked = r.readBool("Figuren2"); });
  read("Figuren3", [&] { board_.FigurenVariante31.checked = r.readBool("Figuren3"); });
  read("Zugpruefen", [&] { board_.Zugeprfen1.checked = r.readBool("Zugpruefen"); });
  read("SchwarzFarbe", [&] { board_.SchwarzFarbe = r.readColor("SchwarzFarbe"); });
  read("WeissFarbe", [&] { board_.WeissFarbe = r.readColor("WeissFarbe"); });
  read("Zugziele", [&] { board_.Zugziele1.checked = r.readBool("Zugziele"); });
  if (!firstError.empty()) throw SettingsError(firstError);
}

SettingsStore::Key TSchach_Form::settingsToStore() {
  using S = SettingsStore;
  auto& g = *game_;
  SettingsStore::Key v;
  v["Brettdrehen"] = S::boolValue(g.CheckBox1.checked());
  v["Koordinatenanzeigen1"] = S::boolValue(board_.Koordinatenanzeigen1.checked);
  v["Autoload"] = S::boolValue(g.CheckBox2.checked());
  v["AutoEmail"] = S::boolValue(g.CheckBox3.checked());
  v["Gegner"] = S::textValue(Edit3.text);
  v["GegnerEmail"] = S::textValue(EmailGegnerEdit().text);
  v["Ich"] = S::textValue(Edit1.text);
  v["IchEmail"] = S::textValue(EmailMeineEdit.text);
  v["Spielfile"] = S::textValue(files_->LoadName);
  if (!GamesFolder.empty()) v["Spielordner"] = S::textValue(GamesFolder);
  v["Kompakt"] = S::boolValue(Panel9.visible);
  v["Figurenanpassen"] = S::boolValue(board_.Figurengreanpassen1.checked);
  v["Figuren1"] = S::boolValue(board_.FigurenVariante11.checked);
  v["Figuren2"] = S::boolValue(board_.FigurenVariante21.checked);
  v["Figuren3"] = S::boolValue(board_.FigurenVariante31.checked);
  v["Zugpruefen"] = S::boolValue(board_.Zugeprfen1.checked);
  v["SchwarzFarbe"] = S::colorValue(board_.SchwarzFarbe);
  v["WeissFarbe"] = S::colorValue(board_.WeissFarbe);
  v["Zugziele"] = S::boolValue(board_.Zugziele1.checked);
  v["Kompakt2"] = S::boolValue(Panel9.visible ? false : !Panel8.visible);
  v["Brettmax"] = S::boolValue(windowState != WindowState::Normal);
  if (windowState == WindowState::Normal) {
    v["Brettbreit"] = S::integerValue(Width);
    v["Bretthoch"] = S::integerValue(Height);
    v["Brettleft"] = S::integerValue(Left);
    v["Bretttop"] = S::integerValue(Top);
  }
  return v;
}

void TSchach_Form::writeSettings() {
  openSettingsKey();
  for (auto& [name, value] : settingsToStore()) {
    // What could not be read stays as stored, unless the player changed it.
    if (unread_.count(name)) {
      auto was = asStarted_.find(name);
      if (was == asStarted_.end() || was->second == value) continue;
    }
    settings_.writeValue(name, std::move(value));
  }
  settings_.closeKey();
}

void TSchach_Form::FormShow(const std::vector<std::string>& args) {
  Visible = true;
  game_->FensterSichtbar = true;
  std::string first = args.empty() ? std::string() : args.front();
  std::string upper = first;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.find("KVZ") != std::string::npos) {
    files_->LoadName = resolveAgainst(startFolder_, first);
    if (exists(files_->LoadName)) files_->autoload();
  } else if (game_->CheckBox2.checked() && exists(files_->LoadName)) {
    files_->autoload();
  }
  changed();
}

void TSchach_Form::FormClose() {
  writeSettings();
  Visible = false;
  game_->FensterSichtbar = false;
}

// The layout switches change the window by exactly the panels whose
// visibility they change: a panel already hidden costs nothing to hide again,
// so round trips between the layouts come back to the same size.
void TSchach_Form::setPanels(bool right, bool mail, bool compact) {
  if (Panel1().visible != right) Width += right ? Panel1().width : -Panel1().width;
  if (Panel8.visible != mail) Height += mail ? Panel8.height : -Panel8.height;
  if (Panel9.visible != compact) Height += compact ? Panel9.height : -Panel9.height;
  Panel1().visible = right;
  Panel8.visible = mail;
  Panel9.visible = compact;
  ++geometryRevision;
  changed();
}

void TSchach_Form::SpeedButton1Click() { setPanels(false, false, true); }

void TSchach_Form::SpeedButton2Click() { setPanels(true, true, false); }

void TSchach_Form::SpeedButton3Click() { setPanels(Panel1().visible, !Panel8.visible, Panel9.visible); }

std::string TSchach_Form::standText() const { return partiestandText(state().Stand); }

void TSchach_Form::PGNspeichern1Click() {
  auto name = dialogs_.saveFileName(kPgnFilter, "partie.pgn");
  if (!name || name->empty()) return;
  std::string path = *name;
  if (baseName(path).find('.') == std::string::npos) path += ".pgn";
  files::PgnTags tags;
  const bool ichSchwarz = game_->CheckBox1.checked();
  tags.white = ichSchwarz ? Edit3.text : Edit1.text;
  tags.black = ichSchwarz ? Edit1.text : Edit3.text;
  const auto& s = state();
  const files::PgnExport e = files::pgnExport(s.ListBox1.items, s.ListBox2.items, game_->Label5.caption,
                                              game_->Label6.caption, tags);
  if (const FileResult w = writeFileAtomic(path, e.text); !w.ok) {
    dialogs_.messageBox("PGN-Datei nicht gespeichert: " + path + " (" + w.error + ")", kAppTitle, MsgIcon::Error,
                        MsgButtons::Ok);
  } else if (e.refusedAt) {
    dialogs_.messageBox("Die Partie enthält einen Zug gegen die Regeln; die PGN-Datei endet vor Halbzug " +
                            std::to_string(e.refusedAt) + ".",
                        kAppTitle, MsgIcon::Warning, MsgButtons::Ok);
  }
  changed();
}

void TSchach_Form::PGNladen1Click() {
  auto name = dialogs_.openFileName(kPgnFilter, "");
  if (!name || name->empty()) return;
  const FileResult r = readWholeFile(*name, files::kMaxPgnSize);
  if (!r.ok) {
    dialogs_.messageBox("PGN-Datei nicht lesbar: " + *name + " (" + r.error + ")", kAppTitle, MsgIcon::Error,
                        MsgButtons::Ok);
    return;
  }
  // A file of several games: the player says which one.
  std::size_t partie = 1;
  const files::PgnImport count = files::pgnImport(r.bytes, static_cast<std::size_t>(-1));
  if (count.fehler == files::PgnFehler::KeinePartie && count.partien > 1) {
    const std::string n = std::to_string(count.partien);
    auto answer = dialogs_.inputQuery("PGN laden", "Die Datei enthält " + n + " Partien. Welche (1 bis " + n + ")?", "1");
    if (!answer) return;
    std::size_t chosen = 0;
    for (char c : *answer) {
      if (c == ' ') continue;
      if (c < '0' || c > '9' || chosen > count.partien) {
        chosen = 0;
        break;
      }
      chosen = chosen * 10 + static_cast<std::size_t>(c - '0');
    }
    if (chosen < 1 || chosen > count.partien) {
      dialogs_.messageBox("Keine Partie " + *answer + " in der Datei (1 bis " + n + ").", kAppTitle, MsgIcon::Warning,
                          MsgButtons::Ok);
      return;
    }
    partie = chosen;
  }
  const files::PgnImport p = files::pgnImport(r.bytes, partie);
  if (p.fehler != files::PgnFehler::Keiner) {
    // The game on the board stays as it is.
    dialogs_.messageBox(pgnImportText(p), kAppTitle, MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  if (!confirmDiscard("Trotzdem die PGN-Partie laden?")) return;
  // A PGN game says nothing about the board's turn: it stays as the player has it.
  const bool turned = game_->CheckBox1.checked();
  files_->replay(p.kvz, false);
  game_->CheckBox1.setChecked(turned);
  game_->showMoveCount();
  changed();
}

}  // namespace pp::app

namespace pp::app {

std::string TSchach_Form::amZugText() const { return state().WeissAmZug ? "Weiß am Zug" : "Schwarz am Zug"; }

std::string TSchach_Form::grundText() const {
  using game::Ablehnung;
  switch (state().Grund) {
    case Ablehnung::abKeine: return {};
    case Ablehnung::abAndereSeite: return state().WeissAmZug ? "Weiß ist am Zug" : "Schwarz ist am Zug";
    case Ablehnung::abKeineFigur: return "Auf dem Feld steht keine Figur";
    case Ablehnung::abEigeneFigur: return "Auf dem Zielfeld steht eine eigene Figur";
    case Ablehnung::abWegVersperrt: return "Der Weg ist versperrt";
    case Ablehnung::abZugregel: return "So zieht diese Figur nicht";
    case Ablehnung::abRochade: return "Die Rochade ist hier nicht erlaubt";
    case Ablehnung::abKoenigImSchach: return "Der eigene König stünde im Schach";
    case Ablehnung::abPartieVorbei: return "Die Partie ist beendet";
  }
  return {};
}

bool TSchach_Form::hasUnsavedMoves() const {
  const auto& s = state();
  const std::vector<std::string> moves = files::playingOrder(s.ListBox1.items, s.ListBox2.items);
  if (moves.empty()) return false;
  for (const std::string* name : {&files_->SaveName, &files_->LoadName}) {
    if (name->empty()) continue;
    const FileResult r = files::readWholeFile(*name);
    if (!r.ok) continue;
    std::vector<std::string> held;
    for (const std::string& line : files::splitLines(r.bytes)) {
      if (line.find("Zeit") != std::string::npos) break;
      held.push_back(line);
    }
    if (held == moves) return false;
  }
  return true;
}

bool TSchach_Form::confirmDiscard(const std::string& question) {
  if (!hasUnsavedMoves()) return true;
  return dialogs_.messageBox("Die Züge dieser Partie sind nicht gespeichert. " + question, kAppTitle,
                             MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace pp::app
