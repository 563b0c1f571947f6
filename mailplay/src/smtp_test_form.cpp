#include "pp/mailplay/smtp_test_form.h"

#include <sys/stat.h>

#include <exception>

#include "pp/mailplay/mail_presets.h"
#include "pp/mailplay/mail_settings.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/secret_memory.h"

namespace pp::mailplay {

using net::TSmtpAuthType;
using net::TSmtpRequest;
using net::TSmtpState;

namespace {

constexpr const char* kTryAgain = " Einstellungen prüfen und erneut \"Senden\" drücken.";

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool isFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string TSmtpTestForm::defaultIniPath() { return IniFile::configPath(kSendIniName); }

TSmtpTestForm::TSmtpTestForm(EventLoop& loop, Dialogs& dialogs, std::string iniPath)
    : SmtpCli(loop),
      SendTimer(loop, kSendTimeoutMs),
      IniFileName(std::move(iniPath)),
      dialogs_(dialogs) {
  Anbieter.text.clear();
  for (const auto& p : MailPresets()) Anbieter.items.push_back(p.name);
  SendTimer.onTimer = [this] { SendTimerTimer(); };
  SmtpCli.Port = "smtp";
  SmtpCli.LocalAddr = "0.0.0.0";
  SmtpCli.AuthType = TSmtpAuthType::smtpAuthNone;
  SmtpCli.CharSet = "iso-8859-1";
  SmtpCli.ContentType = net::TSmtpContentType::smtpPlainText;
  SmtpCli.OwnHeaders = false;
  SmtpCli.OnDisplay = [this](net::TCustomSmtpClient&, const std::string& msg) {
    SmtpCliDisplay(msg);
    changed();
  };
  SmtpCli.OnGetData = [this](net::TCustomSmtpClient&, int lineNum, std::string& line, int maxLen, bool& more) {
    SmtpClientGetData(lineNum, line, maxLen, more);
  };
  SmtpCli.OnRequestDone = [this](net::TCustomSmtpClient&, TSmtpRequest rq, std::uint16_t error) {
    SmtpClientRequestDone(rq, error);
  };
  SmtpCli.OnProcessHeader = [this](net::TCustomSmtpClient&, std::vector<std::string>& lines) {
    for (const HeaderField& f : ExtraHeaders)
      for (std::string& l : foldedHeaderLines(f)) lines.push_back(std::move(l));
  };
  FormCreate();
}

TSmtpTestForm::~TSmtpTestForm() {
  secureClear(PWDEdit.text);
  SendTimer.setEnabled(false);
  SmtpCli.OnDisplay = {};
  SmtpCli.OnGetData = {};
  SmtpCli.OnRequestDone = {};
  SmtpCli.OnProcessHeader = {};
}

void TSmtpTestForm::FormCreate() {
  DisplayMemo.Clear();
  // The settings file's name was given at construction (defaultIniPath()).
}

void TSmtpTestForm::FormShow() {
  if (SettingsLoaded) return;
  SettingsLoaded = true;
  IniFile ini(IniFileName);
  if (!ini.loadError().empty()) DisplayMemo.Lines.push_back(IniFileName + ": " + ini.loadError());
  std::string problem;
  const SendSettings s = readSendSettings(ini, &problem);
  auto field = [](const std::string& v) { return utf8Prefix(v, kFieldLength); };
  HostEdit.text = field(s.host);
  PortEdit.text = field(s.port);
  FromEdit.text = field(s.from);
  ToEdit.text = field(s.to);
  UserName.text = field(s.user);
  // An unknown word stays in the box: "Senden" refuses it rather than send
  // in the clear.
  Verschluesselung.text = s.security;
  CaFile = s.caFile;
  Anbieter.text = s.provider;
  // A password from an older file goes into the keyring and out of the file.
  std::string iniError;
  PWDEdit.text = utf8Prefix(takePasswordFromIni(ini, kMailSection, mailPasswords(), account(), &iniError), kFieldLength);
  if (!iniError.empty()) DisplayMemo.Lines.push_back(IniFileName + ": " + iniError);
  if (PWDEdit.text.empty()) PWDEdit.text = mailPasswords().known(account()).value_or("");
  smtpAuth.text = field(s.auth);
  SubjectEdit.text = field(s.subject);
  if (!problem.empty()) {
    DisplayMemo.Lines.push_back(IniFileName + ": " + problem);
    StatusLabel.caption = problem;
    StatusLabel.fontColor = colors::kRed;
  }
  Top = ini.readInteger("Window", "Top", (ScreenHeight - Height) / 2);
  Left = ini.readInteger("Window", "Left", (ScreenWidth - Width) / 2);
  Width = ini.readInteger("Window", "Width", kDesignWidth);
  Height = ini.readInteger("Window", "Height", kDesignHeight);
  if (isFile("Email.txt")) loadTextFile("Email.txt", MsgMemo);
  if (isFile("EAnhang.txt")) loadTextFile("EAnhang.txt", FileAttachMemo);
}

void TSmtpTestForm::saveSettings() {
  // What the player set up is kept once it has worked; the rest of the file
  // (sender, recipient, subject, window) stays as it was.
  IniFile ini(IniFileName);
  SendSettings s = readSendSettings(ini);
  s.host = HostEdit.text;
  s.port = PortEdit.text;
  s.user = UserName.text;
  s.auth = smtpAuth.text;
  s.security = Verschluesselung.text;
  s.provider = Anbieter.text;
  writeMailSettings(ini, sendSettingsTable(), s);
  keepPasswordOutOfIni(ini, kMailSection, mailPasswords(), account(), PWDEdit.text);
  std::string error;
  if (!ini.save(&error)) DisplayMemo.Lines.push_back(IniFileName + ": " + error);
}

void TSmtpTestForm::loadTextFile(const std::string& path, Memo& memo) {
  FileResult r = readWholeFile(path, kMaxTextFile);
  if (!r.ok) {
    DisplayMemo.Lines.push_back(path + ": " + r.error);
    return;
  }
  memo.Clear();
  for (const std::string& line : textLines(r.bytes)) memo.Lines.push_back(textAsUtf8(line));
}

void TSmtpTestForm::fillClient() {
  // Recipients: the parts between semicolons, trimmed, and the rest, even
  // when it is empty.
  std::string to = utf8Prefix(ToEdit.text, kFieldLength);
  std::vector<std::string> rcpt;
  for (std::size_t semi; (semi = to.find(';')) != std::string::npos; to.erase(0, semi + 1))
    rcpt.push_back(trimmed(to.substr(0, semi)));
  rcpt.push_back(trimmed(to));
  SmtpCli.RcptName = std::move(rcpt);
  SmtpCli.HdrFrom = FromEdit.text;
  SmtpCli.HdrTo = ToEdit.text;
  SmtpCli.HdrSubject = SubjectEdit.text;
  SmtpCli.FromName = FromEdit.text;
  SmtpCli.AttachmentBytes = AttachmentBytes;
  SmtpCli.SetEmailFiles(FileAttachMemo.Lines);
  setServer(SmtpCli, HostEdit, PortEdit, Verschluesselung, CaFile);
  SmtpCli.Password = PWDEdit.text;
  SmtpCli.Username = UserName.text;
}

std::string TSmtpTestForm::account() const { return mailAccount("smtp", UserName.text, HostEdit.text); }

bool TSmtpTestForm::readyToLogIn() {
  if (SmtpCli.AuthType == TSmtpAuthType::smtpAuthNone) return true;
  if (PWDEdit.text.empty()) {
    auto p = mailPasswords().get(account(), "Passwort für " + UserName.text + " bei " + HostEdit.text + ":", dialogs_);
    if (!p) return false;
    PWDEdit.text = *p;
  } else if (mailPasswords().known(account()) != PWDEdit.text) {
    mailPasswords().put(account(), PWDEdit.text);
  }
  SmtpCli.Password = PWDEdit.text;
  return mailPlainLoginConsent().allowed(dialogs_, HostEdit.text, SmtpCli.Security, Caption);
}

bool TSmtpTestForm::prepareSession() {
  if (SmtpCli.Connected() && SmtpCli.State() == TSmtpState::smtpReady) SmtpCli.Abort();
  fillClient();
  chooseAuth(TSmtpAuthType::smtpAuthLogin);
  // The greeting names this machine: a login name there (usually an
  // address) is refused by servers that check it.
  SmtpCli.SignOn.clear();
  return readyToLogIn();
}

void TSmtpTestForm::openConnection(const std::string& status) {
  timedOut_ = false;
  Senden.enabled = false;
  SendTimer.setEnabled(false);
  SendTimer.setEnabled(true);
  StatusLabel.caption = status;
  StatusLabel.fontColor = colors::kBlack;
  SmtpCli.Open();
}

void TSmtpTestForm::VerschluesselungChange() {
  followSecurity(net::MailService::Smtp, securityOf(Verschluesselung), PortEdit);
  changed();
}

void TSmtpTestForm::AnbieterChange() {
  if (const auto note = takeMailPreset(Anbieter.text, net::MailService::Smtp, HostEdit, PortEdit, Verschluesselung)) {
    if (smtpAuth.text == "smtpAuthNone") smtpAuth.text = "smtpAuthLogin";
    StatusLabel.caption = *note;
    StatusLabel.fontColor = colors::kBlack;
  }
  changed();
}

void TSmtpTestForm::VerbindungTestenClick() {
  if (state_ == SendState::Sending || quitting_ || testing_) return;
  try {
    if (!prepareSession()) {
      StatusLabel.caption = "Verbindung testen: keine Anmeldung ohne Passwort bzw. Zustimmung.";
      StatusLabel.fontColor = colors::kRed;
      changed();
      return;
    }
    testing_ = true;
    VerbindungTesten.enabled = false;
    openConnection("Verbindung zu " + HostEdit.text + " wird getestet ...");
  } catch (const std::exception& e) {
    testing_ = false;
    Senden.enabled = true;
    VerbindungTesten.enabled = true;
    SendTimer.setEnabled(false);
    StatusLabel.caption = "Verbindung testen: " + exceptionMessageText(e.what());
    StatusLabel.fontColor = colors::kRed;
  }
  changed();
}

void TSmtpTestForm::testDone(TSmtpRequest rqType, std::uint16_t error) {
  if (rqType == TSmtpRequest::smtpOpen) {
    // What got through is what the client found on the way.
    ConnectionTestOutcome o = connectionTestOutcome(SmtpCli.Facts(), error, trimmed(SmtpCli.ErrorMessage()));
    if (error != 0 && timedOut_) o.failure = "keine Antwort in " + secondsText(Millis(kSendTimeoutMs));
    StatusLabel.caption = "Verbindung testen: " + connectionTestLine(o);
    StatusLabel.fontColor = error == 0 ? colors::kGreen : colors::kRed;
    if (error == 0) saveSettings();
  }
  if (quitOrDrop(SmtpCli, rqType == TSmtpRequest::smtpOpen && SmtpCli.State() == TSmtpState::smtpReady)) return;
  testing_ = false;
  SendTimer.setEnabled(false);
  Senden.enabled = true;
  VerbindungTesten.enabled = true;
}

void TSmtpTestForm::chooseAuth(TSmtpAuthType fallback) {
  // The exact item texts; anything else leaves the type as it is.
  SmtpCli.AuthType = parseAuthType(smtpAuth.text).value_or(fallback);
}

void TSmtpTestForm::SendenClick() {
  if (state_ == SendState::Sending || quitting_) return;
  try {
    if (!prepareSession()) {
      state_ = SendState::Failed;
      StatusLabel.caption = "Nicht gesendet: ohne Passwort bzw. Zustimmung keine Anmeldung." + std::string(kTryAgain);
      StatusLabel.fontColor = colors::kRed;
      changed();
      return;
    }
    state_ = SendState::Sending;
    openConnection("Verbindung zu " + HostEdit.text + " wird aufgebaut ...");
  } catch (const std::exception& e) {
    state_ = SendState::Failed;
    SendTimer.setEnabled(false);
    Senden.enabled = true;
    StatusLabel.caption = "Nicht gesendet: " + exceptionMessageText(e.what()) + kTryAgain;
    StatusLabel.fontColor = colors::kRed;
    changed();
    throw;  // the error box shows it as well
  }
  changed();
}

void TSmtpTestForm::failed(const std::string& what, std::uint16_t error) {
  state_ = SendState::Failed;
  std::string reply = trimmed(SmtpCli.ErrorMessage());
  if (reply.empty()) reply = "Fehler " + std::to_string(error);
  if (timedOut_)
    StatusLabel.caption = "Nicht gesendet: der Mailserver " + HostEdit.text + " hat " +
                          secondsText(Millis(kSendTimeoutMs)) + " lang nicht geantwortet." + kTryAgain;
  else if (error == 426)
    StatusLabel.caption = "Senden abgebrochen, die Mail wurde nicht gesendet.";
  else
    StatusLabel.caption = "Nicht gesendet: " + what + " (" + reply + ")." + kTryAgain;
  StatusLabel.fontColor = colors::kRed;
  // Leave the server politely; "Senden" is free again once that is done.
  if (SmtpCli.Connected() && SmtpCli.State() == TSmtpState::smtpReady) {
    try {
      quitting_ = true;
      SmtpCli.Quit();
      SendTimer.setEnabled(false);
      SendTimer.setEnabled(true);
      return;
    } catch (const std::exception&) {
      SmtpCli.Abort();
    }
  }
  quitting_ = false;
  SendTimer.setEnabled(false);
  Senden.enabled = true;
}

void TSmtpTestForm::SendTimerTimer() {
  SendTimer.setEnabled(false);
  if (testing_) {
    timedOut_ = true;
    SmtpCli.Abort();  // the test's open ends with 426, which reports it
  } else if (state_ == SendState::Sending) {
    timedOut_ = true;
    SmtpCli.Abort();  // the running request ends with 426, which reports it
  } else if (quitting_) {
    SmtpCli.Abort();
    quitting_ = false;
    Senden.enabled = true;
  }
  changed();
}

void TSmtpTestForm::SmtpClientRequestDone(TSmtpRequest rqType, std::uint16_t error) {
  DisplayMemo.Lines.push_back("RequestDone Rq=" + std::to_string(static_cast<int>(rqType)) +
                              " Error=" + std::to_string(error));
  struct Changed {
    TSmtpTestForm* f;
    LifeToken::Watch alive;
    ~Changed() {
      if (!alive.gone()) f->changed();
    }
  } atEnd{this, life_.watch()};
  if (testing_) {
    testDone(rqType, error);
    return;
  }
  if (rqType == TSmtpRequest::smtpOpen && state_ == SendState::Sending) {
    if (error != 0) {
      const bool noConnection = error == 500 || error >= 10000;
      failed(noConnection ? "keine Verbindung zum Mailserver " + HostEdit.text + " (Port " + PortEdit.text + ")"
                          : "der Mailserver hat die Anmeldung abgelehnt",
             error);
      return;
    }
    StatusLabel.caption = "Die Mail wird gesendet ...";
    try {
      fillClient();
      chooseAuth(SmtpCli.AuthType);
      SmtpCli.Mail();
    } catch (const std::exception& e) {
      failed(exceptionMessageText(e.what()), error);
      throw;
    }
  } else if (rqType == TSmtpRequest::smtpMail && state_ == SendState::Sending) {
    if (error != 0) {
      failed("der Mailserver hat die Mail nicht angenommen", error);
      return;
    }
    state_ = SendState::Sent;
    SendTimer.setEnabled(false);
    saveSettings();
    StatusLabel.caption = "Die Mail wurde gesendet.";
    StatusLabel.fontColor = colors::kGreen;
    BitBtn1Click();
  } else if (rqType == TSmtpRequest::smtpQuit && quitting_) {
    // The server may close its end a moment after its answer; a new
    // "Senden" needs the connection gone now.
    if (SmtpCli.Connected()) SmtpCli.Abort();
    quitting_ = false;
    SendTimer.setEnabled(false);
    Senden.enabled = true;
  }
}

void TSmtpTestForm::SmtpCliDisplay(const std::string& msg) {
  if (DisplayMemo.Lines.size() > kMaxLogLines) DisplayMemo.Clear();
  DisplayMemo.Lines.push_back(msg);
}

void TSmtpTestForm::SmtpClientGetData(int lineNum, std::string& msgLine, int maxLen, bool& more) {
  if (lineNum < 1 || static_cast<std::size_t>(lineNum) > MsgMemo.Lines.size()) {
    more = false;
    return;
  }
  msgLine = MsgMemo.Lines[static_cast<std::size_t>(lineNum) - 1];
  if (maxLen > 0 && utf8Length(msgLine) >= static_cast<std::size_t>(maxLen))
    msgLine = utf8Prefix(msgLine, static_cast<std::size_t>(maxLen) - 1);
}

void TSmtpTestForm::BitBtn1Click() {
  // A client still busy (sending, or quitting after a failure) cannot take
  // QUIT; the connection is dropped instead, and the window closes either way.
  try {
    if (SmtpCli.State() == TSmtpState::smtpReady)
      SmtpCli.Quit();
    else
      SmtpCli.Abort();
  } catch (const std::exception&) {
    SmtpCli.Abort();
  }
  Close(ModalResult::Ok);
}

void TSmtpTestForm::AbortButtonClick() {
  SmtpCli.Abort();
  changed();
}

void TSmtpTestForm::SpeedButton1Click() {
  auto name = dialogs_.openFileName("Alle Dateien|*", "");
  if (name && !name->empty()) FileAttachMemo.Lines.push_back(*name);
  changed();
}

void TSmtpTestForm::Show() {
  Visible = true;
  FormShow();
  changed();
}

ModalResult TSmtpTestForm::ShowModal() {
  Result = ModalResult::None;
  Visible = true;
  FormShow();
  changed();
  if (onShowModal) onShowModal(*this);
  if (Result == ModalResult::None) Result = ModalResult::Abort;
  Visible = false;
  return Result;
}

void TSmtpTestForm::Close(ModalResult r) {
  Result = r;
  Visible = false;
  if (onClose) onClose();
  changed();
}

}  // namespace pp::mailplay
