// The main window's side of a mail receipt: the button, the automatic
// receipt on Timer4, and what a receipt that delivered a move changes.

#include <cctype>

#include "pp/app/schach_form.h"
#include "pp/platform/ini_file.h"

namespace pp::app {

namespace {

using mailplay::ReceiptNotice;
using mailplay::ReceiptResult;

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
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
    case ReceiptNotice::Kind::FetchFailed:
      return "Schach-" + mail + " konnte nicht abgeholt werden: " + n.detail;
    case ReceiptNotice::Kind::WriteFailed:
      return "Spielstand nicht gespeichert: " + n.detail;
    case ReceiptNotice::Kind::AlreadyLoaded:
      return "Schach-" + mail + " von " + n.detail + " war schon geladen und wurde nur gelöscht";
    case ReceiptNotice::Kind::DeleteFailed:
      return "Schach-" + mail + " konnte auf dem Server nicht gelöscht werden: " + n.detail;
  }
  return {};
}

}  // namespace

std::string receiptStatusText(const ReceiptResult& r) {
  std::string s;
  switch (r.end) {
    case ReceiptResult::End::Delivered:
      s = "Zug von " + (r.senderName.empty() ? r.senderAddress : r.senderName) + " empfangen:" + r.moveText;
      break;
    case ReceiptResult::End::Held:
      s = "Zug von " + (r.senderName.empty() ? r.senderAddress : r.senderName) + " nicht geladen";
      break;
    case ReceiptResult::End::NoMoveMail: s = "Kein neuer Zug auf dem Server"; break;
    case ReceiptResult::End::Failed: s = "Empfang fehlgeschlagen: " + r.failure; break;
    case ReceiptResult::End::TimedOut:
      s = "Empfang nach 60 s abgebrochen" + (r.failure.empty() ? std::string() : ": " + r.failure);
      break;
    case ReceiptResult::End::ClosedByPlayer: s = "Empfang abgebrochen"; break;
  }
  for (const ReceiptNotice& n : r.notices) s += "; " + noticeText(n);
  return s;
}

std::string TSchach_Form::receiveIniPath() const { return besideSettings(mailplay::kReceiveIniName); }

void TSchach_Form::setUpReceipt() {
  startupReceive_ = std::make_unique<mailplay::TPOP3ExcercizerForm>(loop_, dialogs_, receiveIniPath());
  auto& w = *startupReceive_;
  w.onStatus = [this](const std::string& text) { Label14.caption = text; };
  w.onChange = [this] { changed(); };
  w.MessageForm = &files_->MessageForm;
  game_->Timer4.onTimer = [this] { Timer4Timer(); };
  mail.BitBtn1Click = [this] { BitBtn1Click(); };
  mail.SpeedButton5Click = [this] { SpeedButton5Click(); };
  mail.SpeedButton6Click = [this] { SpeedButton6Click(); };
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
  g.SpeedButton5.visible = false;
  g.SpeedButton6.visible = true;
  changed();
}

void TSchach_Form::Timer4Timer() {
  if (receipt_) return;  // never a receipt inside a receipt
  game_->Timer4.setInterval(60000);
  fromTimer_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{fromTimer_};
  BitBtn1Click();
}

void TSchach_Form::BitBtn1Click() {
  if (receipt_) return;
  receipt_ = std::make_unique<mailplay::TPOP3ExcercizerForm>(loop_, dialogs_, receiveIniPath());
  auto& w = *receipt_;
  w.onStatus = [this](const std::string& text) { Label14.caption = text; };
  w.onChange = [this] { changed(); };
  w.StartupWindow = startupReceive_.get();
  w.MessageForm = &files_->MessageForm;
  w.onClosed = [this] { receiptClosed(); };
  w.Show();
  if (w.UserNameEdit.text.empty()) {
    if (auto a = dialogs_.inputQuery("Username", "Email-User-Name:", w.UserNameEdit.text)) w.UserNameEdit.text = *a;
  }
  if (w.PassWordEdit.text.empty()) {
    if (auto a = dialogs_.passwordQuery("Passwort", "Email-Passwort:")) w.PassWordEdit.text = *a;
  }
  mailplay::ReceiptSetup setup;
  setup.ownAddress = IchAdresse;
  setup.automatic = !game_->SpeedButton6.visible;
  setup.checkMoves = game_->Zugeprfen1.checked;
  // A game in progress with a known opponent: a move from anyone else asks first.
  if (!game_->state().ListBox1.items.empty()) setup.opponent = trimmed(EmailGegnerEdit().text);
  if (fromTimer_) setup.declined = declinedStrangers_;
  setup.loaded = loadedGames_;
  w.startReceipt(setup);
  w.Visible = !setup.automatic;
  if (onReceiptWindow) onReceiptWindow(w);
  changed();
}

void TSchach_Form::receiptClosed() {
  if (!receipt_) return;
  mailplay::TPOP3ExcercizerForm& w = *receipt_;
  const ReceiptResult r = w.result();
  lastReceipt_ = r;
  declinedStrangers_.insert(r.declined.begin(), r.declined.end());
  if (r.delivered) loadedGames_.insert(r.loadedKey);
  auto& g = *game_;
  if (r.delivered) {
    files_->LoadName = r.gameFileName;
    g.state().Label1.caption = r.moveText;
    g.state().Label7.caption = r.moveText;
    dialogs_.playSound("Zug.wav");
    const std::string who = r.senderName.empty() ? r.senderAddress : r.senderName;
    dialogs_.showNotification("Neuer Zug von " + who, trimmed(r.moveText));
    if (!g.SpeedButton6.visible) SpeedButton5Click();
    GegnerAdresse = r.senderAddress;
    IchAdresse = r.recipientAddress;
    EmailGegnerEdit().text = GegnerAdresse;
    if (EmailMeineEdit.text.empty()) EmailMeineEdit.text = IchAdresse;
    files_->autoload();
    // The name the sender gave; a mail without one keeps the name typed here.
    if (!r.senderName.empty()) Edit3.text = r.senderName;
    g.CheckBox1.setChecked(!g.CheckBox1.checked());
  }
  Label14.caption = receiptStatusText(r);
  // The settings window stays up so the player can put them right, with the
  // receipt's log to show what went wrong.
  if (r.end == ReceiptResult::End::Failed) {
    startupReceive_->DisplayMemo = w.DisplayMemo;
    startupReceive_->InfoLabel.caption = r.failure;
    startupReceive_->Show();
  }
  for (const ReceiptNotice& n : r.notices) {
    if (n.kind == ReceiptNotice::Kind::WriteFailed)
      dialogs_.messageBox("Der empfangene Spielstand konnte nicht gespeichert werden:\n" + n.detail +
                              "\n\nDie Mail bleibt auf dem Server.",
                          kAppTitle, MsgIcon::Error, MsgButtons::Ok);
  }
  // The window goes once the handler that closed it has returned.
  loop_.post([this, alive = life_.watch()] {
    if (!alive.gone()) receipt_.reset();
    if (!alive.gone()) changed();
  });
  if (onReceiptDone) onReceiptDone(r);
  changed();
}

}  // namespace pp::app
