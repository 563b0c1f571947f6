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
#include "pp/platform/lifetime.h"
#include "pp/platform/text.h"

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
  files_->SampleAddress = kSampleOpponentMail;
  game_->CheckBox1.onClick = [this] { CheckBox1Click(); };
  files_->onReplay = [this] {
    if (clocks_) clocks_->fileLoaded();
  };
  setUpReceipt();
  // The mail after a move waits for a running promotion choice, so that it
  // carries the piece the player took.
  game_->BitBtn2Click = [this] { files_->afterPromotion([this] { BitBtn2Click(); }); };
  // Last: a move that waits for its confirmation holds back the save and the send.
  moveInput_ = std::make_unique<MoveInput>(*game_);
  moveInput_->wrapHooks(&files_->Timer3);
  sendIniPath = besideSettings(mailplay::kSendIniName);
}

std::string TSchach_Form::besideSettings(const std::string& bareName) const {
  return siblingPath(settings_.filePath(), bareName);
}

void TSchach_Form::BitBtn2Click() {
  if (sending_) return;
  const RaisedFlag sending(sending_);
  mailplay::SendFlowOptions options;
  options.iniPath = sendIniPath;
  // The game is saved under the opponent's address by now: a crash while the
  // window is open must not start the next run on another game.
  options.showModal = [this](mailplay::TSmtpTestForm& w) {
    storeLoadName();
    if (showSendWindow) showSendWindow(w);
  };
  options.screenWidth = ScreenWidth;
  options.screenHeight = ScreenHeight;
  const mailplay::SendState sent = mailplay::runSendFlow(
      {*game_, *files_, EmailMeineEdit, Edit1, Edit3, GegnerAdresse, IchAdresse}, loop_, dialogs_, options);
  // The mail bar's status line tells what became of the move, as it does
  // for a receipt.
  Label14.caption = sent == mailplay::SendState::Sent ? "Zug an " + GegnerAdresse + " gesendet" : "Zug nicht gesendet";
  refreshGames();
  changed();
}

TSchach_Form::~TSchach_Form() {
  push_.reset();
  imapReceipt_.reset();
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

// One stored setting: how its stored value is applied and what is stored
// for it (nothing, while it has no value to store). The table's order is the
// reading order: ticking a check box runs its handler, so a later setting may
// see what an earlier one did.
struct TSchach_Form::Setting {
  std::string name;
  SettingsStore::Type kind;
  std::function<void(const SettingsStore&, const std::string&)> read;  // throws SettingsError on a wrong type
  std::function<std::optional<SettingsStore::Value>()> write;
  std::function<bool()> readsIf;  // empty: always read
  std::function<void()> absent;   // not stored, or unreadable
};

namespace {

using Setting = TSchach_Form::Setting;
using Value = SettingsStore::Value;

// A row of kind `kind`: decode reads the stored value, encode makes one.
template <class T, class Decode, class Encode>
Setting row(std::string name, SettingsStore::Type kind, Decode decode, Encode encode,
            std::function<void(const T&)> apply, std::function<std::optional<T>()> value) {
  return {std::move(name), kind,
          [apply, decode](const SettingsStore& s, const std::string& n) { apply(decode(s, n)); },
          [value, encode]() -> std::optional<Value> {
            if (auto v = value()) return encode(*v);
            return std::nullopt;
          },
          {}, {}};
}

Setting flag(std::string name, std::function<void(bool)> apply, std::function<bool()> value) {
  return row<bool>(
      std::move(name), SettingsStore::Type::Integer,
      [](const SettingsStore& s, const std::string& n) { return s.readBool(n); }, &SettingsStore::boolValue,
      [apply](const bool& v) { apply(v); }, [value]() -> std::optional<bool> { return value(); });
}

Setting text(std::string name, std::function<void(const std::string&)> apply,
             std::function<std::optional<std::string>()> value) {
  return row<std::string>(
      std::move(name), SettingsStore::Type::Text,
      [](const SettingsStore& s, const std::string& n) { return s.readString(n); }, &SettingsStore::textValue,
      std::move(apply), std::move(value));
}

Setting number(std::string name, std::function<void(std::int32_t)> apply,
               std::function<std::optional<std::int32_t>()> value) {
  return row<std::int32_t>(
      std::move(name), SettingsStore::Type::Integer,
      [](const SettingsStore& s, const std::string& n) { return s.readInteger(n); }, &SettingsStore::integerValue,
      [apply](const std::int32_t& v) { apply(v); }, std::move(value));
}

Setting colour(std::string name, Color& field) {
  return {std::move(name), SettingsStore::Type::Binary,
          [&field](const SettingsStore& s, const std::string& n) { field = s.readColor(n); },
          [&field]() -> std::optional<Value> { return SettingsStore::colorValue(field); }, {}, {}};
}

}  // namespace

std::vector<TSchach_Form::Setting> TSchach_Form::settingsTable() {
  auto& g = *game_;
  auto& b = board_;
  // Whatever the file holds, the window's arithmetic gets values it can add
  // without overflowing.
  auto geometry = [this](int& field, int lowest) {
    return number(
        "", [&field, lowest](std::int32_t v) { field = std::clamp(v, lowest, kFarGeometry); },
        [this, &field]() -> std::optional<std::int32_t> {
          if (windowState != WindowState::Normal) return std::nullopt;
          return field;
        });
  };
  auto named = [](std::string name, Setting s) {
    s.name = std::move(name);
    return s;
  };
  auto menuFlag = [](std::string name, pp::MenuItem& item) {
    return flag(std::move(name), [&item](bool v) { item.checked = v; }, [&item] { return item.checked; });
  };
  auto field = [](std::string name, pp::Edit& edit) {
    return text(std::move(name), [&edit](const std::string& v) { edit.text = fieldText(v); },
                [&edit]() -> std::optional<std::string> { return edit.text; });
  };

  Setting mailBar = flag(
      "Kompakt2", [this](bool hidden) { if (hidden) SpeedButton3Click(); },
      [this] { return Panel9.visible ? false : !Panel8.visible; });
  mailBar.readsIf = [this] { return Panel1().visible; };
  mailBar.absent = [this] { SpeedButton3Click(); };

  return {
      flag("Brettdrehen", [&g](bool v) { g.CheckBox1.setChecked(v); }, [&g] { return g.CheckBox1.checked(); }),
      flag("Koordinatenanzeigen1", [&b](bool v) { b.setCoordinates(v); },
           [&b] { return b.Koordinatenanzeigen1.checked; }),
      flag("Autoload", [&g](bool v) { g.CheckBox2.setChecked(v); }, [&g] { return g.CheckBox2.checked(); }),
      flag("AutoEmail", [&g](bool v) { g.CheckBox3.setChecked(v); }, [&g] { return g.CheckBox3.checked(); }),
      field("Gegner", Edit3),
      field("GegnerEmail", EmailGegnerEdit()),
      field("Ich", Edit1),
      field("IchEmail", EmailMeineEdit),
      text("Spielfile", [this](const std::string& v) { files_->LoadName = v; },
           [this]() -> std::optional<std::string> { return files_->LoadName; }),
      text("Spielordner", [this](const std::string& v) { GamesFolder = v; },
           [this]() -> std::optional<std::string> {
             if (GamesFolder.empty()) return std::nullopt;
             return GamesFolder;
           }),
      flag("Kompakt", [this](bool v) { if (v) SpeedButton1Click(); }, [this] { return Panel9.visible; }),
      mailBar,
      named("Brettbreit", geometry(Width, 1)),
      named("Bretthoch", geometry(Height, 1)),
      named("Brettleft", geometry(Left, -kFarGeometry)),
      named("Bretttop", geometry(Top, -kFarGeometry)),
      flag("Brettmax", [this](bool v) { if (v) windowState = WindowState::Maximized; },
           // Minimized is no reason to start maximized.
           [this] { return windowState == WindowState::Maximized; }),
      menuFlag("Figurenanpassen", b.Figurengreanpassen1),
      menuFlag("Figuren1", b.FigurenVariante11),
      menuFlag("Figuren2", b.FigurenVariante21),
      menuFlag("Figuren3", b.FigurenVariante31),
      menuFlag("Zugpruefen", b.Zugeprfen1),
      colour("SchwarzFarbe", b.SchwarzFarbe),
      colour("WeissFarbe", b.WeissFarbe),
      menuFlag("Zugziele", b.Zugziele1),
      menuFlag("Zugbestaetigen", moveInput_->Zugbestaetigen1),
      // The automatic receipt goes on where it was left.
      flag("AutoEmpfang", [this](bool v) { if (v) SpeedButton6Click(); },
           [&g] { return g.SpeedButton5.visible; }),
  };
}

void TSchach_Form::readSettings() {
  openSettingsKey();
  unread_.clear();
  std::string firstError;
  // A value of the wrong type keeps its default and is not written back
  // unless the player changes it; the values after it are read all the same.
  for (const Setting& s : settingsTable()) {
    if (s.readsIf && !s.readsIf()) continue;
    if (!settings_.valueExists(s.name)) {
      if (s.absent) s.absent();
      continue;
    }
    try {
      s.read(settings_, s.name);
    } catch (const SettingsError& e) {
      unread_.insert(s.name);
      if (firstError.empty()) firstError = e.what();
      if (s.absent) s.absent();
    }
  }
  ++geometryRevision;
  if (!firstError.empty()) throw SettingsError(firstError);
}

SettingsStore::Key TSchach_Form::settingsToStore() {
  SettingsStore::Key v;
  for (const Setting& s : settingsTable())
    if (auto value = s.write()) v[s.name] = std::move(*value);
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
  if (asciiUpper(first).find("KVZ") != std::string::npos) {
    files_->LoadName = resolveAgainst(startFolder_, first);
    if (exists(files_->LoadName)) files_->autoload();
  } else if (game_->CheckBox2.checked() ||
             (files::GameFiles::namesAnAddress(files_->LoadName) && exists(files_->LoadName))) {
    // The game goes on where it was left: a shared file, or a game by mail,
    // which an empty board would have the player answer with a new game.
    // A shared game is saved in its file too, there yet or not, or the next
    // move would land in a file the opponent does not watch. The file does
    // not say from which side this player looks (a received one holds the
    // sender's); the stored setting does, and the load's new game would undo it.
    const bool turned = game_->CheckBox1.checked();
    if (game_->CheckBox2.checked())
      files_->startShared();
    else
      files_->autoload();
    game_->CheckBox1.setChecked(turned);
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

std::string TSchach_Form::ergebnisText() const {
  return state().Stand.vorbei() ? files::resultToken(state().Stand) : std::string();
}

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
    // Blanks anywhere in the number are passed over.
    std::string digits = *answer;
    std::erase(digits, ' ');
    std::size_t at = 0;
    std::uint64_t chosen = 0;
    if (readDigits(digits, at, chosen, count.partien + 1) == 0 || at != digits.size()) chosen = 0;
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

std::string TSchach_Form::amZugText() const {
  // A game that has ended takes no move (unless moves go unchecked).
  if (game_->Zugeprfen1.checked && state().Stand.vorbei()) return {};
  return state().WeissAmZug ? "Weiß am Zug" : "Schwarz am Zug";
}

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
    if (files::moveLinesOf(r.bytes) == moves) return false;
  }
  return true;
}

bool TSchach_Form::confirmDiscard(const std::string& question) {
  if (!hasUnsavedMoves()) return true;
  return dialogs_.messageBox("Die Züge dieser Partie sind nicht gespeichert. " + question, kAppTitle,
                             MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace pp::app
