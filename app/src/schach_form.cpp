#include "pp/app/schach_form.h"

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
  setUpReceipt();
  // The mail after a move waits for a running promotion choice, so that it
  // carries the piece the player took.
  game_->BitBtn2Click = [this] { files_->afterPromotion([this] { BitBtn2Click(); }); };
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
  mailplay::runSendFlow({*game_, *files_, EmailMeineEdit, Edit1, Edit3, GegnerAdresse, IchAdresse}, loop_, dialogs_,
                        options);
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
    // The rest of the settings stays at what was read so far.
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
  if (r.valueExists("Brettdrehen")) g.CheckBox1.setChecked(r.readBool("Brettdrehen"));
  if (r.valueExists("Koordinatenanzeigen1")) board_.setCoordinates(r.readBool("Koordinatenanzeigen1"));
  if (r.valueExists("Autoload")) g.CheckBox2.setChecked(r.readBool("Autoload"));
  if (r.valueExists("AutoEmail")) g.CheckBox3.setChecked(r.readBool("AutoEmail"));
  if (r.valueExists("Gegner")) Edit3.text = fieldText(r.readString("Gegner"));
  if (r.valueExists("GegnerEmail")) EmailGegnerEdit().text = fieldText(r.readString("GegnerEmail"));
  if (r.valueExists("Ich")) Edit1.text = fieldText(r.readString("Ich"));
  if (r.valueExists("IchEmail")) EmailMeineEdit.text = fieldText(r.readString("IchEmail"));
  if (r.valueExists("Spielfile")) files_->LoadName = r.readString("Spielfile");
  if (r.valueExists("Spielordner")) GamesFolder = r.readString("Spielordner");
  if (r.valueExists("Kompakt") && r.readBool("Kompakt")) SpeedButton1Click();
  if (Panel1().visible) {
    if (!r.valueExists("Kompakt2") || r.readBool("Kompakt2")) SpeedButton3Click();
  }
  if (r.valueExists("Brettbreit")) Width = r.readInteger("Brettbreit");
  if (r.valueExists("Bretthoch")) Height = r.readInteger("Bretthoch");
  if (r.valueExists("Brettleft")) Left = r.readInteger("Brettleft");
  if (r.valueExists("Bretttop")) Top = r.readInteger("Bretttop");
  ++geometryRevision;
  if (r.valueExists("Brettmax") && r.readBool("Brettmax")) windowState = WindowState::Maximized;
  if (r.valueExists("Figurenanpassen")) board_.Figurengreanpassen1.checked = r.readBool("Figurenanpassen");
  if (r.valueExists("Figuren1")) board_.FigurenVariante11.checked = r.readBool("Figuren1");
  if (r.valueExists("Figuren2")) board_.FigurenVariante21.checked = r.readBool("Figuren2");
  if (r.valueExists("Figuren3")) board_.FigurenVariante31.checked = r.readBool("Figuren3");
  if (r.valueExists("Zugpruefen")) board_.Zugeprfen1.checked = r.readBool("Zugpruefen");
  if (r.valueExists("SchwarzFarbe")) board_.SchwarzFarbe = r.readColor("SchwarzFarbe");
  if (r.valueExists("WeissFarbe")) board_.WeissFarbe = r.readColor("WeissFarbe");
  if (r.valueExists("Zugziele")) board_.Zugziele1.checked = r.readBool("Zugziele");
}

void TSchach_Form::writeSettings() {
  openSettingsKey();
  SettingsStore& r = settings_;
  auto& g = *game_;
  r.writeBool("Brettdrehen", g.CheckBox1.checked());
  r.writeBool("Koordinatenanzeigen1", board_.Koordinatenanzeigen1.checked);
  r.writeBool("Autoload", g.CheckBox2.checked());
  r.writeBool("AutoEmail", g.CheckBox3.checked());
  r.writeString("Gegner", Edit3.text);
  r.writeString("GegnerEmail", EmailGegnerEdit().text);
  r.writeString("Ich", Edit1.text);
  r.writeString("IchEmail", EmailMeineEdit.text);
  r.writeString("Spielfile", files_->LoadName);
  if (!GamesFolder.empty()) r.writeString("Spielordner", GamesFolder);
  r.writeBool("Kompakt", Panel9.visible);
  r.writeBool("Figurenanpassen", board_.Figurengreanpassen1.checked);
  r.writeBool("Figuren1", board_.FigurenVariante11.checked);
  r.writeBool("Figuren2", board_.FigurenVariante21.checked);
  r.writeBool("Figuren3", board_.FigurenVariante31.checked);
  r.writeBool("Zugpruefen", board_.Zugeprfen1.checked);
  r.writeColor("SchwarzFarbe", board_.SchwarzFarbe);
  r.writeColor("WeissFarbe", board_.WeissFarbe);
  r.writeBool("Zugziele", board_.Zugziele1.checked);
  r.writeBool("Kompakt2", Panel9.visible ? false : !Panel8.visible);
  r.writeBool("Brettmax", windowState != WindowState::Normal);
  if (windowState == WindowState::Normal) {
    r.writeInteger("Brettbreit", Width);
    r.writeInteger("Bretthoch", Height);
    r.writeInteger("Brettleft", Left);
    r.writeInteger("Bretttop", Top);
  }
  r.closeKey();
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
  }
  return {};
}

bool TSchach_Form::hasUnsavedMoves() const {
  const auto& s = state();
  const std::vector<std::string> moves = files::playingOrder(s.ListBox1.items, s.ListBox2.items);
  if (moves.empty()) return false;
  for (const std::string* name : {&files_->SaveName, &files_->LoadName}) {
    if (name->empty()) continue;
    const files::ReadResult r = files::readWholeFile(*name);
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
