// The main window's side of a mail receipt: the button, the automatic
// receipt on Timer4, and what the end of a receipt changes.

#include <cctype>
#include <memory>
#include <set>

#include "pp/app/pgn_menu.h"
#include "pp/app/schach_form.h"
#include "pp/files/file_io.h"
#include "pp/files/game_text.h"
#include "pp/mailplay/fit.h"
#include "pp/mailplay/games_index.h"
#include "pp/mailplay/send_flow.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/lifetime.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/text.h"

namespace pp::app {

namespace {

using mailplay::Fit;
using mailplay::FitKind;
using mailplay::ReceiptNotice;
using mailplay::ReceiptResult;

// A greeting is shown, not read: the status line takes its start, the
// notification a little more.
constexpr std::size_t kStatusGreeting = 120;
constexpr std::size_t kNotifiedGreeting = 400;

// Who sent it, by name; a name that looks like an address could pass for
// another sender's, so then the address itself.
std::string sender(const ReceiptResult& r) {
  const bool addressLike = r.senderName.find_first_of("@<>") != std::string::npos;
  return r.senderName.empty() || addressLike ? r.senderAddress : r.senderName;
}

std::string noticeText(const ReceiptNotice& n) {
  const std::string mail = "Mail " + std::to_string(n.msgNum);
  switch (n.kind) {
    case ReceiptNotice::Kind::UnsafeSender:
      return mail + " übergangen: der Absender \"" + n.detail + "\" taugt nicht als Dateiname";
    case ReceiptNotice::Kind::TooLarge:
      return "Schach-" + mail + " ist zu groß (" + n.detail + " Bytes) und bleibt auf dem Server";
    case ReceiptNotice::Kind::NoGameAttachment:
      return "Schach-" + mail + " von " + n.detail + " hat keinen Spielstand im Anhang";
    case ReceiptNotice::Kind::BrokenGameFile:
      return "Der Anhang der Schach-" + mail + " von " + n.detail + " ist kein lesbarer Spielstand";
    case ReceiptNotice::Kind::SeveralGames:
      return "Schach-" + mail + " hat " + n.detail + " Spielstände, der erste wurde geladen";
    case ReceiptNotice::Kind::StrangerDeclined:
      return "Zug von " + n.detail + " nicht geladen, die Mail bleibt auf dem Server";
    // The server's own words stay in the receive window's log.
    case ReceiptNotice::Kind::FetchFailed:
      return "Schach-" + mail + " konnte nicht abgeholt werden und bleibt auf dem Server";
    case ReceiptNotice::Kind::WriteFailed:
      return "Spielstand nicht gespeichert: " + n.detail;
    case ReceiptNotice::Kind::AlreadyLoaded:
      return "Schach-" + mail + " von " + n.detail + " war schon geladen und wurde nur gelöscht";
    case ReceiptNotice::Kind::HeaderChanged:
      return "Schach-" + mail + " übergangen: der Server gab eine andere Mail heraus (von " + n.detail + ")";
    case ReceiptNotice::Kind::DeleteFailed:
      return "Schach-" + mail + " konnte auf dem Server nicht gelöscht werden";
  }
  return {};
}

// What failed, from the request's name the receive window puts first.
std::string failureText(const std::string& failure, const std::string& host) {
  const std::string server = host.empty() ? std::string("dem Posteingangsserver") : host;
  if (failure.starts_with("Connect") || failure.find("DNS") != std::string::npos)
    return "Keine Verbindung zu " + server;
  if (failure.starts_with("User") || failure.starts_with("Pass") || failure.starts_with("Apop") ||
      failure.starts_with("Open") || failure.starts_with("Rpop"))
    return "Anmeldung bei " + server + " abgelehnt";
  if (failure.find("TLS") != std::string::npos || failure.find("Zertifikat") != std::string::npos)
    return "Keine sichere Verbindung zu " + server;
  return server + " hat den Empfang abgebrochen";
}

std::string halfMoves(int n, const char* more) {
  return std::to_string(n) + (n == 1 ? " Halbzug " : " Halbzüge ") + more;
}

// What a held game is, as the question and the status line name it.
std::string fitText(const Fit& f) {
  auto move = [](const std::string& m) { return m.empty() ? std::string("kein Zug") : cp1252ToUtf8(m); };
  switch (f.kind) {
    case FitKind::Older: return halfMoves(f.n, "kürzer") + ": Zurücknahme?";
    case FitKind::Diverges:
      return "weicht ab bei Halbzug " + std::to_string(f.n) + ": " + move(f.received) + " statt " + move(f.mine);
    case FitKind::Continues: return halfMoves(f.n, "weiter");
    case FitKind::Same: return "dieselbe Partie";
  }
  return {};
}

// Outside text for a label of one line.
std::string oneLine(const std::string& s) {
  std::string out = replaceWhere(s, controlAt, ' ');
  return trimmed(out);
}

}  // namespace

std::string receiptStatusText(const ReceiptResult& r, const std::string& host) {
  std::string s;
  switch (r.end) {
    case ReceiptResult::End::Delivered:
      s = "Zug von " + sender(r) + " empfangen: " + trimmed(r.moveText);
      break;
    case ReceiptResult::End::Held:
      s = "Partie von " + sender(r) + " nicht geladen";
      if (r.fit) s += ": " + fitText(*r.fit);
      break;
    case ReceiptResult::End::NoMoveMail: s = "Kein neuer Zug auf dem Server"; break;
    case ReceiptResult::End::Failed: s = "Empfang fehlgeschlagen: " + failureText(r.failure, host); break;
    case ReceiptResult::End::TimedOut:
      s = "Empfang nach " + secondsText(mailplay::kReceiptTimeout) + " abgebrochen: der Server antwortet nicht";
      break;
    case ReceiptResult::End::ClosedByPlayer: s = "Empfang abgebrochen"; break;
  }
  for (const ReceiptNotice& n : r.notices) s += "; " + noticeText(n);
  return oneLine(s);
}

std::string receiptProgressText(const std::string& protocolStatus, const std::string& host) {
  const std::string& t = protocolStatus;
  if (t.find(" failed") != std::string::npos) return {};  // the end of the receipt says it
  const std::string server = host.empty() ? std::string("dem Posteingangsserver") : host;
  if (t.starts_with("Connect")) return "Verbinde mit " + server + " …";
  if (t.starts_with("User") || t.starts_with("Pass") || t.starts_with("Apop")) return "Anmeldung bei " + server + " …";
  if (t.starts_with("Stat") || t.starts_with("List") || t.starts_with("Uidl") || t.starts_with("Top"))
    return "Suche neue Züge …";
  if (t.starts_with("Retr")) return "Hole die Mail ab …";
  if (t.starts_with("Delete")) return "Lösche die abgeholte Mail auf dem Server …";
  return {};
}

std::string greetingOf(const std::string& decodedText, std::size_t maxChars) {
  // "Part: 1" opens the first part; the next "Part: " line ends it. The
  // first part is kept in chunks, each followed by a line end of its own.
  const std::string open = "Part: 1\r\n";
  std::size_t b = 0;
  if (decodedText.compare(0, open.size(), open) != 0) {
    b = decodedText.find("\r\n" + open);
    if (b == std::string::npos) return {};
    b += 2;
  }
  b += open.size();
  std::size_t e = decodedText.find("\r\nPart: ", b);
  if (e == std::string::npos) e = decodedText.size();
  std::string raw = decodedText.substr(b, std::min<std::size_t>(e - b, 4 * maxChars + 4));
  // A game file as first part is no greeting.
  if (raw.find("Zeit wei") != std::string::npos) return {};
  std::string text = isValidUtf8(raw) ? raw : cp1252ToUtf8(raw);
  std::vector<std::string> lines;
  for (const std::string& l : textLines(text)) {
    std::string t = oneLine(l);
    if (!t.empty()) lines.push_back(t);
  }
  std::string joined;
  for (const std::string& l : lines) joined += (joined.empty() ? "" : " ") + l;
  const std::string cut = utf8Prefix(joined, maxChars);
  return cut.size() < joined.size() ? cut + " …" : cut;
}

std::string TSchach_Form::receiveIniPath() const { return besideSettings(mailplay::kReceiveIniName); }

std::vector<std::string> TSchach_Form::boardMoves() const {
  return files::playingOrder(state().ListBox1.items, state().ListBox2.items);
}

void TSchach_Form::setUpReceipt() {
  // Its settings and password are read each time it is used, so not here:
  // the keyring stays untouched until a receipt needs it.
  startupReceive_ = std::make_unique<mailplay::TPOP3ExcercizerForm>(loop_, dialogs_, receiveIniPath(), false);
  auto& w = *startupReceive_;
  // The window's own line shows the protocol's words; the status line plain ones.
  w.onStatus = [this](const std::string& text) {
    const std::string plain = receiptProgressText(text, startupReceive_->HostEdit.text);
    if (!plain.empty()) Label14.caption = plain;
  };
  w.onChange = [this] { changed(); };
  w.onClosed = [this] { settingsWindowClosed(); };
  w.MessageForm = &files_->MessageForm;
  game_->Timer4.onTimer = [this] { Timer4Timer(); };
}

void TSchach_Form::SpeedButton6Click() {
  auto& g = *game_;
  g.Timer4.setInterval(1000);
  g.Timer4.setEnabled(true);
  g.SpeedButton5.visible = true;
  g.SpeedButton6.visible = false;
  changed();
}

void TSchach_Form::SpeedButton5Click() {
  auto& g = *game_;
  g.Timer4.setEnabled(false);
  stopPush();
  g.SpeedButton5.visible = false;
  g.SpeedButton6.visible = true;
  changed();
}

void TSchach_Form::Timer4Timer() {
  // Never a receipt inside a receipt, nor while a send window holds the
  // game file it is about to mail.
  if (receiptRunning() || sending_) return;
  game_->Timer4.setInterval(60000);
  // A finished game waits for no answer; "&Empfangen" still fetches a mail for it.
  if (game_->Zugeprfen1.checked && state().Stand.vorbei()) {
    SpeedButton5Click();
    Label14.caption = "Partie beendet: " + standText() + "; der automatische Empfang ist aus";
    changed();
    return;
  }
  // An IMAP account is pushed to: the tick only makes sure the push runs.
  if (mailplay::readReceiveSettings(IniFile(receiveIniPath())).protocol == "IMAP") {
    if (!push_ && !startupReceive_->Visible) startupReceive_->FormCreate();
    if (!startPush()) {
      Label14.caption = "Kein Posteingang eingerichtet: \"Empfangen\" fragt danach";
      changed();
    }
    return;
  }
  stopPush();
  const RaisedFlag fromTimer(fromTimer_);
  BitBtn1Click();
}

void TSchach_Form::BitBtn1Click() {
  if (receiptRunning() || sending_) return;
  auto& s = *startupReceive_;
  // The settings window was shown for what is missing: it is the one place
  // to type it, and the receipt starts when it closes.
  if (s.Visible && receiptWanted_) return;
  // What is typed there counts; else what another window wrote since.
  if (s.Visible) s.FormCloseQuery();
  else s.FormCreate();
  if (!s.HostEdit.text.empty() && !s.UserNameEdit.text.empty() && !s.PassWordEdit.text.empty()) {
    startReceipt();
    return;
  }
  if (fromTimer_) {
    // A timer opens no window; the player is told once per tick.
    Label14.caption = "Kein Posteingang eingerichtet: \"Empfangen\" fragt danach";
    changed();
    return;
  }
  receiptWanted_ = true;
  s.InfoLabel.caption = s.HostEdit.text.empty()
                            ? "Bitte POP3-Server, Benutzername und Passwort eintragen und das Fenster schließen."
                            : "Bitte Benutzername und Passwort eintragen und das Fenster schließen.";
  Label14.caption = "Für den Empfang fehlen Angaben zum Posteingang";
  s.Show();
  changed();
}

void TSchach_Form::settingsWindowClosed() {
  if (!receiptWanted_) return;
  receiptWanted_ = false;
  // The window's close wrote what was typed; the receipt window reads it.
  if (startupReceive_->HostEdit.text.empty()) {
    Label14.caption = "Kein POP3-Server eingetragen: nichts empfangen";
    changed();
    return;
  }
  // After the close handler has returned: the receipt may ask its own questions.
  loop_.post([this, alive = life_.watch()] {
    if (!alive.gone() && !receiptRunning() && !sending_) startReceipt();
  });
}

mailplay::ReceiptSetup TSchach_Form::receiptSetup() {
  mailplay::ReceiptSetup setup;
  setup.ownAddress = IchAdresse;
  setup.automatic = !game_->SpeedButton6.visible;
  setup.checkMoves = game_->Zugeprfen1.checked;
  boardAtReceipt_ = boardMoves();
  // A game in progress with a known opponent: a move from anyone else asks
  // first, and that opponent's mail is judged against the board.
  boardFileAtReceipt_.clear();
  if (!boardAtReceipt_.empty()) {
    setup.opponent = trimmed(EmailGegnerEdit().text);
    setup.boardGame = boardAtReceipt_;
    // Which of the games in the folder the board shows, and whose moves
    // go to their own games without asking.
    const mailplay::IndexLoad games = mailplay::loadGamesIndex(".");
    boardFileAtReceipt_ = mailplay::boardGameFile(games.index, files_->LoadName, setup.opponent);
    setup.boardFile = boardFileAtReceipt_;
    for (const mailplay::GameEntry& g : games.index.games)
      if (!g.address.empty()) setup.knownOpponents.insert(asciiLower(g.address));
  }
  if (fromTimer_) setup.declined = declinedStrangers_;
  setup.loaded = loadedGames_;
  return setup;
}

void TSchach_Form::startReceipt() {
  if (startupReceive_->protocol() == mailplay::ReceiveProtocol::Imap) {
    startImapReceipt(receiptSetup());
    return;
  }
  receipt_ = std::make_unique<mailplay::TPOP3ExcercizerForm>(loop_, dialogs_, receiveIniPath());
  auto& w = *receipt_;
  receiptHost_ = w.HostEdit.text;
  w.onStatus = [this](const std::string& text) {
    const std::string plain = receiptProgressText(text, receiptHost_);
    if (!plain.empty()) Label14.caption = plain;
  };
  w.onChange = [this] { changed(); };
  w.StartupWindow = startupReceive_.get();
  w.MessageForm = &files_->MessageForm;
  w.onClosed = [this] { receiptClosed(); };
  w.onDelivering = [this](const std::string& file) { storeLoadName(file); };
  w.Show();
  const mailplay::ReceiptSetup setup = receiptSetup();
  Label14.caption = receiptProgressText("Connect", receiptHost_);
  w.startReceipt(setup);
  // The receipt runs out of sight; its window comes up only when it fails.
  w.Visible = false;
  if (onReceiptWindow) onReceiptWindow(w);
  changed();
}

void TSchach_Form::receiptClosed() {
  if (!receipt_) return;
  mailplay::TPOP3ExcercizerForm& w = *receipt_;
  const ReceiptResult r = w.result();
  // The settings window stays up so the player can put them right, with the
  // receipt's log to show what went wrong.
  if (r.end == ReceiptResult::End::Failed || r.end == ReceiptResult::End::TimedOut) {
    startupReceive_->FormCreate();
    startupReceive_->DisplayMemo = w.DisplayMemo;
    startupReceive_->InfoLabel.caption = r.failure;
  }
  receiptEnded(r, boardAtReceipt_);
  if (r.end == ReceiptResult::End::Failed || r.end == ReceiptResult::End::TimedOut) startupReceive_->Show();
  // The window goes once the handler that closed it has returned.
  loop_.post([this, alive = life_.watch()] {
    if (!alive.gone()) receipt_.reset();
    if (!alive.gone()) changed();
  });
  if (onReceiptDone) onReceiptDone(r);
  changed();
}

void TSchach_Form::startImapReceipt(const mailplay::ReceiptSetup& setup) {
  const mailplay::TPOP3ExcercizerForm& s = *startupReceive_;
  receiptHost_ = s.HostEdit.text;
  imapReceipt_ = std::make_unique<mailplay::ImapReceipt>(loop_, dialogs_, mailplay::imapAccountOf(s),
                                                        besideSettings(mailplay::kReceiptJournalName));
  auto& r = *imapReceipt_;
  startupReceive_->DisplayMemo.Clear();
  r.onLog = [this](const std::string& line) {
    if (startupReceive_->DisplayMemo.Lines.size() < mailplay::kMaxLogLines) startupReceive_->DisplayMemo.Lines.push_back(line);
  };
  r.onStatus = [this](const std::string& text) {
    Label14.caption = text;
    changed();
  };
  r.onDone = [this](const ReceiptResult& result) { imapReceiptDone(result); };
  r.onDelivering = [this](const std::string& file) { storeLoadName(file); };
  if (onImapReceipt) onImapReceipt(r);
  r.start(setup);
  changed();
}

void TSchach_Form::imapReceiptDone(const ReceiptResult& r) {
  const bool failed = r.end == ReceiptResult::End::Failed || r.end == ReceiptResult::End::TimedOut;
  if (failed) startupReceive_->InfoLabel.caption = r.failure;
  receiptEnded(r, boardAtReceipt_);
  // The settings window, with the receipt's log, to put them right.
  if (failed && !fromTimer_) startupReceive_->Show();
  // The receipt goes once the handler that ended it has returned.
  loop_.post([this, alive = life_.watch()] {
    if (alive.gone()) return;
    imapReceipt_.reset();
    changed();
  });
  if (onReceiptDone) onReceiptDone(r);
  changed();
}

bool TSchach_Form::startPush() {
  if (push_) return true;
  const mailplay::TPOP3ExcercizerForm& s = *startupReceive_;
  if (s.HostEdit.text.empty() || s.UserNameEdit.text.empty() || s.PassWordEdit.text.empty()) return false;
  receiptHost_ = s.HostEdit.text;
  push_ = std::make_unique<mailplay::ImapReceipt>(loop_, dialogs_, mailplay::imapAccountOf(s),
                                                 besideSettings(mailplay::kReceiptJournalName));
  auto& p = *push_;
  p.onStatus = [this](const std::string& text) {
    Label14.caption = text;
    changed();
  };
  // Never a receipt inside a receipt, nor while a send window holds the
  // game file it is about to mail.
  p.busy = [this] { return receipt_ != nullptr || imapReceipt_ != nullptr || sending_; };
  p.onDelivering = [this](const std::string& file) { storeLoadName(file); };
  p.onDone = [this](const ReceiptResult& r) {
    receiptEnded(r, boardAtReceipt_);
    if (onReceiptDone) onReceiptDone(r);
  };
  if (onImapReceipt) onImapReceipt(p);
  p.startPush([this] {
    const RaisedFlag fromTimer(fromTimer_);
    return receiptSetup();
  });
  changed();
  return true;
}

void TSchach_Form::stopPush() {
  if (!push_) return;
  push_->stop();
  // Perhaps called from inside the push's own report: it goes once that has returned.
  loop_.post([gone = std::shared_ptr<mailplay::ImapReceipt>(std::move(push_))] {});
}

void TSchach_Form::receiptEnded(const ReceiptResult& r, const std::vector<std::string>& boardAtStart) {
  lastReceipt_ = r;
  declinedStrangers_.insert(r.declined.begin(), r.declined.end());
  if (r.delivered) loadedGames_.insert(r.loadedKey);
  std::string status = receiptStatusText(r, receiptHost_);
  if (r.end == ReceiptResult::End::Delivered && r.delivered) status = deliveredEnd(r, boardAtStart);
  else if (r.end == ReceiptResult::End::Held) status = heldEnd(r);
  Label14.caption = status;
  refreshGames();
  for (const ReceiptNotice& n : r.notices) {
    if (n.kind == ReceiptNotice::Kind::WriteFailed)
      dialogs_.messageBox("Der empfangene Spielstand konnte nicht gespeichert werden:\n" + n.detail +
                              "\n\nDie Mail bleibt auf dem Server.",
                          kAppTitle, MsgIcon::Error, MsgButtons::Ok);
  }
  changed();
}

void TSchach_Form::takeReceivedGame(const std::string& fileName, const ReceiptResult& r) {
  auto& g = *game_;
  files_->LoadName = fileName;
  GegnerAdresse = r.senderAddress;
  if (!r.recipientAddress.empty()) IchAdresse = r.recipientAddress;
  EmailGegnerEdit().text = GegnerAdresse;
  if (EmailMeineEdit.text.empty()) EmailMeineEdit.text = IchAdresse;
  files_->autoload();
  // The name the sender gave; a mail without one keeps the name typed here.
  if (!r.senderName.empty()) Edit3.text = r.senderName;
  // The player is the side to move in the game that came: the board turns
  // to his side, whatever the file says of the sender's.
  g.CheckBox1.setChecked(!state().WeissAmZug);
  const std::vector<std::string> moves = boardMoves();
  g.state().Label1.caption = moves.empty() ? std::string() : " " + moves.back();
  g.state().Label7.caption = g.state().Label1.caption;
  storeLoadName();
}

std::string TSchach_Form::deliveredEnd(const ReceiptResult& r, const std::vector<std::string>& boardAtStart) {
  auto& g = *game_;
  const std::string who = sender(r);
  const FileResult file = files::readWholeFile(r.gameFileName);
  const std::vector<std::string> received = mailplay::gameMoveLines(file.bytes);
  const std::vector<std::string> now = boardMoves();
  // Shown on the board meanwhile and played on from there (a poll of the
  // file, the player's own move and send): the end of the receipt keeps it all.
  // Another of the games in the folder: it got its move in its own file,
  // the board keeps the game it shows.
  const bool boardsGame =
      boardAtStart.empty() || r.strangerTaken || boardFileAtReceipt_.empty() || r.gameFileName == boardFileAtReceipt_;
  const bool movedOn =
      boardsGame && now != boardAtStart &&
      (mailplay::judgeFit(received, now).kind == FitKind::Continues ||
       mailplay::judgeFit(received, now).kind == FitKind::Same);
  const Fit toBoard = mailplay::judgeFit(now, received);
  bool take = boardsGame && !movedOn && toBoard.kind != FitKind::Same;
  if (take && g.Zugeprfen1.checked && state().Stand.vorbei() &&
      dialogs_.messageBox("Die Partie auf dem Brett ist beendet (" + standText() + "). Die empfangene Partie von " +
                              who + " trotzdem laden?",
                          kAppTitle, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
    take = false;
  // Moves on the board that the received game does not hold would go.
  if (take && toBoard.kind != FitKind::Continues && !confirmDiscard("Trotzdem die empfangene Partie laden?"))
    take = false;
  if (take) takeReceivedGame(r.gameFileName, r);
  const bool shown = take || movedOn || (boardsGame && toBoard.kind == FitKind::Same);
  dialogs_.playSound("Zug.wav");
  // The game's last move, not what the subject claims.
  // (When the player went on meanwhile, his own save holds the file.)
  std::string move = received.empty() || movedOn ? oneLine(r.moveText) : oneLine(cp1252ToUtf8(received.back()));
  const std::string ende = take ? standText() : std::string();
  // The player moves next: automatic receipt waits for his send (and a
  // finished game for nothing).
  if (take && !g.SpeedButton6.visible) SpeedButton5Click();
  const std::string greetingFile = r.gameFileName.size() > 4
                                       ? r.gameFileName.substr(0, r.gameFileName.size() - 4) + ".txt"
                                       : std::string();
  const std::string text = greetingFile.empty() ? std::string()
                                                : pp::readWholeFile(greetingFile, 64u << 10).bytes;
  std::string body = move + (ende.empty() ? "" : " – " + ende);
  const std::string greeting = greetingOf(text, kNotifiedGreeting);
  if (!greeting.empty()) body += "\n" + greeting;
  // The game is named when it is not the board's: one of several.
  const std::string inGame = boardsGame ? std::string() : " in der Partie " + r.gameFileName;
  dialogs_.showNotification(oneLine("Neuer Zug von " + who + inGame), body);
  std::string status = "Zug von " + who + inGame + " empfangen: " + move;
  if (!ende.empty()) status += " – " + ende;
  if (!shown) status += boardsGame ? " (nicht geladen, liegt in " + r.gameFileName + ")" : " (nicht geladen)";
  const std::string shortGreeting = greetingOf(text, kStatusGreeting);
  if (!shortGreeting.empty()) status += " – „" + shortGreeting + "“";
  for (const ReceiptNotice& n : r.notices) status += "; " + noticeText(n);
  return oneLine(status);
}

std::string TSchach_Form::heldEnd(const ReceiptResult& r) {
  const std::string who = sender(r);
  std::string status = receiptStatusText(r, receiptHost_);
  if (!r.fit || r.keptFileName.empty()) return status;
  const Fit& f = *r.fit;
  const bool older = f.kind == FitKind::Older;
  std::string q = "Die Partie von " + who + ": " + fitText(f) + "\n\nSie liegt als \"" + r.keptFileName +
                  "\" neben Ihrer Partie. ";
  if (game_->Zugeprfen1.checked && state().Stand.vorbei()) q += "Die Partie auf dem Brett ist beendet. ";
  q += older ? "Laden?" : "Öffnen?";
  dialogs_.playSound("Zug.wav");
  dialogs_.showNotification(oneLine("Partie von " + who + " nicht geladen"), fitText(f));
  if (dialogs_.messageBox(q, kAppTitle, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return status;
  if (!confirmDiscard("Trotzdem die empfangene Partie laden?")) return status;
  takeReceivedGame(r.keptFileName, r);
  if (!game_->SpeedButton6.visible) SpeedButton5Click();
  return oneLine("Partie von " + who + " geladen (" + fitText(f) + ")");
}

void TSchach_Form::storeLoadName() { storeLoadName(files_->LoadName); }

void TSchach_Form::storeLoadName(const std::string& name) {
  try {
    openSettingsKey();
    settings_.writeValue("Spielfile", SettingsStore::textValue(name));
    // The names and addresses of the mail bar with it: after a crash the next
    // mail would go out from the default address, and the reply nowhere.
    static const std::set<std::string> kMailBar = {"Ich", "IchEmail", "Gegner", "GegnerEmail"};
    for (auto& [key, value] : settingsToStore()) {
      if (!kMailBar.count(key)) continue;
      // As at the close: what could not be read stays, unless the player changed it.
      if (unread_.count(key)) {
        auto was = asStarted_.find(key);
        if (was == asStarted_.end() || was->second == value) continue;
      }
      settings_.writeValue(key, std::move(value));
    }
    settings_.closeKey();
  } catch (const std::exception& e) {
    // The close writes it again; the player hears of it now.
    dialogs_.showException(e.what(), kAppTitle);
  }
}

}  // namespace pp::app
