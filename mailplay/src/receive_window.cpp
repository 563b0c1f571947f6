#include "pp/mailplay/receive_window.h"

#include "pp/mailplay/mail_presets.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "pp/files/text.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/text.h"
#include "receive_window_parts.h"

namespace pp::mailplay {

namespace {

using Rq = net::TPop3Request;
using detail::kSection;
using detail::requestName;
using detail::toInt;

}  // namespace

namespace detail {

int toInt(const std::string& text) {
  std::size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  std::size_t end = used;
  while (end < text.size() && text[end] == ' ') ++end;
  if (used == 0 || end != text.size()) throw std::invalid_argument("'" + text + "' ist kein gültiger Integerwert");
  return v;
}

const char* requestName(net::TPop3Request rq) {
  using Rq = net::TPop3Request;
  switch (rq) {
    case Rq::pop3Connect: return "Connect";
    case Rq::pop3User: return "User";
    case Rq::pop3Pass: return "Pass";
    case Rq::pop3RPop: return "Rpop";
    case Rq::pop3Quit: return "Quit";
    case Rq::pop3Stat: return "Stat";
    case Rq::pop3List: return "List";
    case Rq::pop3Retr: return "Retr";
    case Rq::pop3Top: return "Top";
    case Rq::pop3Dele: return "Delete";
    case Rq::pop3Noop: return "Noop";
    case Rq::pop3Last: return "Last";
    case Rq::pop3RSet: return "Rset";
    case Rq::pop3Uidl: return "Uidl";
    case Rq::pop3APop: return "Apop";
    case Rq::pop3Open: return "Open";
    case Rq::pop3Stls: return "Stls";
  }
  return "?";
}

}  // namespace detail

std::string strangerKey(const std::string& sender, const std::string& moveText, std::int32_t size) {
  return asciiLower(sender) + '\n' + moveText + '\n' + std::to_string(size);
}

TPOP3ExcercizerForm::TPOP3ExcercizerForm(EventLoop& loop, Dialogs& dialogs, std::string iniPath, bool readNow)
    : POP3Client(loop), Timer1(loop, 1000), loop_(loop), dialogs_(dialogs), iniPath_(std::move(iniPath)) {
  NextButton.isDefault = true;
  for (const auto& p : MailPresets()) Anbieter.items.push_back(p.name);
  DisplayMemo.Lines.emplace_back();
  Timer1.onTimer = [this] { Timer1Timer(); };
  if (readNow) FormCreate();
}

TPOP3ExcercizerForm::~TPOP3ExcercizerForm() {
  Timer1.setEnabled(false);
  POP3Client.OnRequestDone = {};
  POP3Client.OnDisplay = {};
}

void TPOP3ExcercizerForm::FormCreate() {
  IniFile ini(iniPath_);
  std::string problem;
  const ReceiveSettings s = readReceiveSettings(ini, &problem);
  HostEdit.text = s.host;
  PortEdit.text = s.port;
  UserNameEdit.text = s.user;
  Verschluesselung.text = s.security;  // an unknown word is refused when a request starts
  CaFile = s.caFile;
  Anbieter.text = s.provider;
  Protokoll.text = s.protocol == "IMAP" ? "IMAP" : "POP3";
  MoveFolder = s.moveFolder;
  DeleteTaken = s.deleteTaken == "1";
  if (!problem.empty()) log("MAILRCV.INI: " + problem);
  // A password from an older file goes into the keyring and out of the file.
  std::string iniError;
  PassWordEdit.text = takePasswordFromIni(ini, kSection, mailPasswords(), account(), &iniError);
  if (!iniError.empty()) log("MAILRCV.INI: " + iniError);
  if (PassWordEdit.text.empty()) PassWordEdit.text = mailPasswords().known(account()).value_or("");
  InfoLabel.caption.clear();
  if (!ini.loadError().empty()) log("MAILRCV.INI: " + ini.loadError());
}

void TPOP3ExcercizerForm::FormCloseQuery() {
  IniFile ini(iniPath_);
  ReceiveSettings s = readReceiveSettings(ini);
  s.host = HostEdit.text;
  s.port = PortEdit.text;
  s.user = UserNameEdit.text;
  s.security = Verschluesselung.text;
  s.provider = Anbieter.text;
  s.protocol = Protokoll.text;
  s.moveFolder = MoveFolder;
  s.deleteTaken = DeleteTaken ? "1" : "0";
  writeMailSettings(ini, receiveSettingsTable(), s);
  // The password lives in the keyring, never in the file.
  keepPasswordOutOfIni(ini, kSection, mailPasswords(), account(), PassWordEdit.text);
  std::string error;
  if (!ini.save(&error)) {
    log("MAILRCV.INI: " + error);
    // Said once a run: the automatic receipt closes a window every minute.
    static std::set<std::string> told;
    if (told.insert(iniPath_).second)
      dialogs_.messageBox("Die Einstellungen konnten nicht gespeichert werden: " + error, "POP3 Excercizer",
                          MsgIcon::Error, MsgButtons::Ok);
  }
}

void TPOP3ExcercizerForm::Show() {
  Visible = true;
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::Close() {
  if (receipt_ && closed_) return;  // a receipt window closes once
  closed_ = true;
  Timer1.setEnabled(false);
  if (receipt_ && !receiptEnded_) {
    POP3Client.Abort();
    endReceipt(ReceiptResult::End::ClosedByPlayer);
  } else if (!receipt_ && requestRunning()) {
    // The window has no Abort: a request that never ends (a server that
    // floods) would otherwise run on unseen. (A receipt's QUIT is left to
    // finish: it commits the deletion.)
    POP3Client.Abort();
  }
  FormCloseQuery();
  Visible = false;
  if (onClosed) onClosed();
}

void TPOP3ExcercizerForm::log(const std::string& line) {
  if (onLog) onLog(line);
  if (logFull_) return;
  if (DisplayMemo.Lines.size() >= kMaxLogLines || logBytes_ + line.size() > kMaxLogBytes) {
    DisplayMemo.Lines.emplace_back("... (Protokoll gekürzt)");
    logFull_ = true;
    return;
  }
  logBytes_ += line.size();
  DisplayMemo.Lines.push_back(line);
}

void TPOP3ExcercizerForm::status(const std::string& text) {
  if (onStatus) onStatus(text);
}

void TPOP3ExcercizerForm::bindWindowHandlers() {
  auto& c = POP3Client;
  c.OnRequestDone = [this](net::TCustomPop3Cli&, Rq rq, std::uint16_t error) { requestDone(rq, error); };
  c.OnMessageBegin = [this](net::TCustomPop3Cli& cli) {
    if (fetch_ != Fetch::Whole) log("*** Message " + std::to_string(cli.MsgNum) + " begin ***");
  };
  c.OnMessageEnd = [this](net::TCustomPop3Cli& cli) {
    if (fetch_ != Fetch::Whole) log("*** Message " + std::to_string(cli.MsgNum) + " end ***");
  };
  c.OnMessageLine = [this](net::TCustomPop3Cli&) { messageLine(); };
  c.OnDisplay = [this](net::TCustomPop3Cli&, const std::string& msg) {
    log(msg);
  };
  c.OnListLine = [this](net::TCustomPop3Cli& cli) { log(cli.LastResponse()); };
  c.OnUidlLine = [this](net::TCustomPop3Cli& cli) { log(cli.LastResponse()); };
}

std::optional<std::string> TPOP3ExcercizerForm::ExecCmd(const std::string& name, Request rq) {
  auto& c = POP3Client;
  setServer(c, HostEdit, PortEdit, Verschluesselung, CaFile);
  c.UserName = UserNameEdit.text;
  c.PassWord = PassWordEdit.text;
  c.MsgNum = toInt(MsgNumEdit.text);
  c.MsgLines = toInt(MsgLinesEdit.text);
  bindWindowHandlers();
  InfoLabel.caption = name + " started";
  std::optional<std::string> failure;
  try {
    const bool login = rq == &net::TCustomPop3Cli::Pass || rq == &net::TCustomPop3Cli::APop ||
                       rq == &net::TCustomPop3Cli::RPop || rq == &net::TCustomPop3Cli::Open;
    if (login && !mailPlainLoginConsent().allowed(dialogs_, HostEdit.text, c.Security, Caption))
      throw std::runtime_error("keine unverschlüsselte Anmeldung bei " + HostEdit.text);
    (c.*rq)();
    InfoLabel.caption = name + " ok";
  } catch (const std::exception& e) {
    InfoLabel.caption = name + " failed (" + e.what() + ")";
    failure = e.what();
  }
  if (!receipt_) status(InfoLabel.caption);
  // A receipt that cannot go on ends here instead of resting for ever.
  if (failure && receiptRunning()) {
    // The window's own refusal is German already; the client's is not.
    status(failure->find("unverschlüsselt") != std::string::npos
               ? "Empfang abgebrochen: " + *failure
               : "Empfang abgebrochen: der Server " + HostEdit.text + " nimmt den Befehl nicht an");
    endReceipt(ReceiptResult::End::Failed, firstError_.empty() ? InfoLabel.caption : firstError_);
    POP3Client.Abort();
    Close();
  }
  return failure;
}

void TPOP3ExcercizerForm::ConnectButtonClick() { ExecCmd("Connect", &net::TCustomPop3Cli::Connect); }
void TPOP3ExcercizerForm::OpenButtonClick() { ExecCmd("Open", &net::TCustomPop3Cli::Open); }
void TPOP3ExcercizerForm::UserButtonClick() { ExecCmd("User", &net::TCustomPop3Cli::User); }
void TPOP3ExcercizerForm::PassButtonClick() { ExecCmd("Pass", &net::TCustomPop3Cli::Pass); }
void TPOP3ExcercizerForm::ApopButtonClick() { ExecCmd("Apop", &net::TCustomPop3Cli::APop); }
void TPOP3ExcercizerForm::RpopButtonClick() { ExecCmd("Rpop", &net::TCustomPop3Cli::RPop); }
void TPOP3ExcercizerForm::StatButtonClick() { ExecCmd("Stat", &net::TCustomPop3Cli::Stat); }
void TPOP3ExcercizerForm::ListAllButtonClick() {
  MsgNumEdit.text = "0";
  ExecCmd("List All", &net::TCustomPop3Cli::List);
}
void TPOP3ExcercizerForm::ListButtonClick() { ExecCmd("List", &net::TCustomPop3Cli::List); }
void TPOP3ExcercizerForm::UidlButtonClick() { ExecCmd("Uidl", &net::TCustomPop3Cli::Uidl); }
void TPOP3ExcercizerForm::RetrButtonClick() { ExecCmd("Retr", &net::TCustomPop3Cli::Retr); }
void TPOP3ExcercizerForm::TopButtonClick() { ExecCmd("Top", &net::TCustomPop3Cli::Top); }
void TPOP3ExcercizerForm::DeleteButtonClick() { ExecCmd("Delete", &net::TCustomPop3Cli::Dele); }
void TPOP3ExcercizerForm::NoopButtonClick() { ExecCmd("Noop", &net::TCustomPop3Cli::Noop); }
void TPOP3ExcercizerForm::LastButtonClick() { ExecCmd("Last", &net::TCustomPop3Cli::Last); }
void TPOP3ExcercizerForm::ResetButtonClick() { ExecCmd("Rset", &net::TCustomPop3Cli::RSet); }
void TPOP3ExcercizerForm::QuitButtonClick() { ExecCmd("Quit", &net::TCustomPop3Cli::Quit); }

void TPOP3ExcercizerForm::requestDone(Rq rq, std::uint16_t error) {
  auto& c = POP3Client;
  log("Request Done Rq=" + std::to_string(static_cast<int>(rq)) + " Error=" + std::to_string(error));
  if (receipt_ && receiptEnded_) return;  // a late reply after the receipt gave up
  if (testing_) {
    testDone(rq, error);
    status(InfoLabel.caption);
    if (onChange) onChange();
    return;
  }
  if (error != 0) {
    if (StartupWindow && StartupWindow != this) StartupWindow->Show();
    if (firstError_.empty()) firstError_ = std::string(requestName(rq)) + ": " + c.ErrorMessage();
  }
  switch (rq) {
    case Rq::pop3Stat:
      InfoLabel.caption =
          "Stat ok, " + std::to_string(c.MsgCount()) + " messages " + std::to_string(c.MsgSize()) + " bytes";
      break;
    case Rq::pop3List:
      InfoLabel.caption = "List ok, " + std::to_string(c.MsgNum) + " message " + std::to_string(c.MsgSize()) + " bytes";
      break;
    case Rq::pop3Last: InfoLabel.caption = "Last = " + std::to_string(c.MsgNum); break;
    default: break;
  }
  if (receipt_) {
    // The receipt tells the status line itself, in words a player reads.
    receiptReplied(rq, error);
  } else {
    StepReady = true;
    status(InfoLabel.caption);
  }
  if (onChange) onChange();
}

bool TPOP3ExcercizerForm::requestRunning() const {
  const int st = POP3Client.State();
  return st != 0 && st != 7;  // neither ready nor aborting
}

std::string TPOP3ExcercizerForm::account() const {
  return mailAccount("pop3", UserNameEdit.text, HostEdit.text);
}

namespace {
net::MailService serviceOf(ReceiveProtocol p) {
  return p == ReceiveProtocol::Imap ? net::MailService::Imap : net::MailService::Pop3;
}
}  // namespace

void TPOP3ExcercizerForm::VerschluesselungChange() {
  followSecurity(serviceOf(protocol()), securityOf(Verschluesselung), PortEdit);
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::ProtokollChange() {
  // The usual port of the other protocol is no port of the player's own.
  const auto other = protocol() == ReceiveProtocol::Imap ? net::MailService::Pop3 : net::MailService::Imap;
  if (net::IsDefaultMailPort(other, PortEdit.text) || net::IsDefaultMailPort(serviceOf(protocol()), PortEdit.text))
    PortEdit.text = std::to_string(net::DefaultMailPort(serviceOf(protocol()), securityOf(Verschluesselung)));
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::AnbieterChange() {
  if (const auto note = takeMailPreset(Anbieter.text, serviceOf(protocol()), HostEdit, PortEdit, Verschluesselung))
    InfoLabel.caption = *note;
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::VerbindungTestenClick() {
  if (testing_ || receiptRunning()) return;
  if (POP3Client.Connected()) POP3Client.Abort();
  if (PassWordEdit.text.empty()) {
    if (auto p = mailPasswords().get(account(), "Passwort für " + UserNameEdit.text + " bei " + HostEdit.text + ":",
                                     dialogs_))
      PassWordEdit.text = *p;
  }
  testing_ = true;
  if (const auto failure = ExecCmd("Verbindung testen", &net::TCustomPop3Cli::Open)) {
    testing_ = false;
    InfoLabel.caption = "Verbindung testen: " + *failure;
    status(InfoLabel.caption);
  }
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::testDone(Rq rq, std::uint16_t error) {
  auto& c = POP3Client;
  const bool opened = rq == Rq::pop3Open;
  if (opened)
    InfoLabel.caption =
        "Verbindung testen: " + connectionTestLine(connectionTestOutcome(c.Facts(), error, c.ErrorMessage()));
  if (quitOrDrop(c, opened)) return;
  testing_ = false;
}

void TPOP3ExcercizerForm::messageLine() {
  const std::string& line = POP3Client.LastResponse();
  switch (fetch_) {
    case Fetch::Whole:
      if (mail_.size() + line.size() + 2 > kMaxChessMailSize + kMaxHeaderBytes) {
        mailOverflow_ = true;
        return;
      }
      mail_ += line;
      mail_ += "\r\n";
      return;
    case Fetch::Header:
      if (header_.ended()) return;  // RETR in place of TOP: the body is not looked at
      header_.add(line);
      log(line.substr(0, 255));
      return;
    case Fetch::None:
      log(line);
      return;
  }
}

// ---------------------------------------------------------------------------
// &Next

void TPOP3ExcercizerForm::NextButtonClick() {
  if (!MessageForm) return;
  files::TMessageForm& m = *MessageForm;
  m.DisplayMemo.Clear();
  m.Caption = "Message";
  auto& c = POP3Client;
  c.OnMessageBegin = [this, &m](net::TCustomPop3Cli& cli) {
    m.Caption = "Message " + std::to_string(cli.MsgNum);
    m.Visible = true;
    if (onChange) onChange();
  };
  c.OnMessageEnd = {};
  c.OnMessageLine = [&m](net::TCustomPop3Cli& cli) {
    if (m.DisplayMemo.Lines.size() < kMaxLogLines) m.DisplayMemo.Lines.push_back(cli.LastResponse());
  };
  c.OnRequestDone = [this](net::TCustomPop3Cli&, Rq, std::uint16_t error) {
    if (error == 0) MsgNumEdit.text = std::to_string(toInt(MsgNumEdit.text) + 1);
    if (onChange) onChange();
  };
  c.MsgNum = toInt(MsgNumEdit.text);
  c.Retr();
}

}  // namespace pp::mailplay
