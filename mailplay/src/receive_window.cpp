#include "pp/mailplay/receive_window.h"

#include "pp/mailplay/mail_presets.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "pp/files/text.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

using Rq = net::TPop3Request;
constexpr const char* kSection = "Data";
// Get All keeps a mail in memory until it is written whole.
constexpr std::size_t kMaxSavedMail = 64u << 20;

// The platform's conversion error for a text that is no integer.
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

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

const char* requestName(Rq rq) {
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

}  // namespace

std::string strangerKey(const std::string& sender, const std::string& moveText, std::int32_t size) {
  return asciiLower(sender) + '\n' + moveText + '\n' + std::to_string(size);
}

TPOP3ExcercizerForm::TPOP3ExcercizerForm(EventLoop& loop, Dialogs& dialogs, std::string iniPath)
    : POP3Client(loop), Timer1(loop, 1000), loop_(loop), dialogs_(dialogs), iniPath_(std::move(iniPath)) {
  NextButton.isDefault = true;
  for (const auto& p : MailPresets()) Anbieter.items.push_back(p.name);
  DisplayMemo.Lines.emplace_back();
  Timer1.onTimer = [this] { Timer1Timer(); };
  FormCreate();
}

TPOP3ExcercizerForm::~TPOP3ExcercizerForm() {
  Timer1.setEnabled(false);
  POP3Client.OnRequestDone = {};
  POP3Client.OnDisplay = {};
}

void TPOP3ExcercizerForm::FormCreate() {
  IniFile ini(iniPath_);
  HostEdit.text = ini.readString(kSection, "Host", "");
  PortEdit.text = ini.readString(kSection, "Port", "");
  UserNameEdit.text = ini.readString(kSection, "UserName", "");
  Verschluesselung.text = readSecurityText(ini, kSection);
  CaFile = ini.readString(kSection, kCaFileKey, "");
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
  ini.writeString(kSection, "Host", HostEdit.text);
  ini.writeString(kSection, "Port", PortEdit.text);
  ini.writeString(kSection, "UserName", UserNameEdit.text);
  ini.writeString(kSection, kSecurityKey, Verschluesselung.text);
  // The password lives in the keyring, never in the file.
  ini.removeKey(kSection, kPasswordKey);
  if (!PassWordEdit.text.empty() && mailPasswords().known(account()) != PassWordEdit.text)
    mailPasswords().put(account(), PassWordEdit.text);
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
  status(InfoLabel.caption);
  // A receipt that cannot go on ends here instead of resting for ever.
  if (failure && receiptRunning()) {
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
  if (receipt_ && fetch_ == Fetch::Header && (rq == Rq::pop3Top || rq == Rq::pop3Retr)) {
    headerFetched(error);
  } else if (receipt_ && fetch_ == Fetch::Whole && rq == Rq::pop3Retr) {
    moveMailFetched(error);
  } else {
    switch (rq) {
      case Rq::pop3Stat:
        InfoLabel.caption =
            "Stat ok, " + std::to_string(c.MsgCount()) + " messages " + std::to_string(c.MsgSize()) + " bytes";
        StepReady = true;
        break;
      case Rq::pop3List:
        InfoLabel.caption =
            "List ok, " + std::to_string(c.MsgNum) + " message " + std::to_string(c.MsgSize()) + " bytes";
        if (receipt_ && Step == 5)
          inspectListed(error);
        else
          StepReady = true;
        break;
      case Rq::pop3Last:
        InfoLabel.caption = "Last = " + std::to_string(c.MsgNum);
        StepReady = true;
        break;
      case Rq::pop3Dele:
        if (receipt_ && error != 0) notice(ReceiptNotice::Kind::DeleteFailed, c.ErrorMessage());
        StepReady = true;
        break;
      default:
        StepReady = true;
        break;
    }
  }
  status(InfoLabel.caption);
  if (onChange) onChange();
}

bool TPOP3ExcercizerForm::requestRunning() const {
  const int st = POP3Client.State();
  return st != 0 && st != 7;  // neither ready nor aborting
}

std::string TPOP3ExcercizerForm::account() const {
  return mailAccount("pop3", UserNameEdit.text, HostEdit.text);
}

void TPOP3ExcercizerForm::VerschluesselungChange() {
  followSecurity(net::MailService::Pop3, securityOf(Verschluesselung), PortEdit);
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::AnbieterChange() {
  if (const auto note = takeMailPreset(Anbieter.text, net::MailService::Pop3, HostEdit, PortEdit, Verschluesselung))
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
// Receipt

void TPOP3ExcercizerForm::startReceipt(const ReceiptSetup& setup) {
  setup_ = setup;
  receipt_ = true;
  receiptEnded_ = false;
  closed_ = false;
  result_ = ReceiptResult{};
  firstError_.clear();
  topMissing_ = false;
  fetch_ = Fetch::None;
  SenderAddress.clear();
  SenderName.clear();
  MoveText.clear();
  MailFileName.clear();
  RecipientAddress = setup.ownAddress;
  ReceiveMarker = std::string(kReceiveMarker);
  SizeLimit = static_cast<std::int32_t>(kMaxChessMailSize);
  Visible = false;
  Minimized = setup.automatic;
  Step = 1;
  StepReady = true;
  startedAt_ = loop_.now();
  Timer1.setEnabled(true);
}

void TPOP3ExcercizerForm::Timer1Timer() {
  if (!PassWordEdit.text.empty() && StartupWindow && StartupWindow != this) StartupWindow->Hide();
  if (!receiptRunning()) return;
  if (loop_.now() - startedAt_ >= kReceiptTimeout) {
    log("Keine Antwort innerhalb von 60 s, der Empfang wird beendet.");
    InfoLabel.caption = "Empfang nach 60 s abgebrochen";
    POP3Client.Abort();
    endReceipt(ReceiptResult::End::TimedOut, firstError_);
    status(InfoLabel.caption);
    Close();
    return;
  }
  if (!StepReady) return;
  // Each step marks itself busy before it starts a request: the client lets
  // pending events run before it sends, and this timer is one of them.
  StepReady = false;
  switch (Step) {
    case 1:
      Step = 2;
      ConnectButtonClick();
      break;
    case 2:
      Step = 3;
      UserButtonClick();
      break;
    case 3:
      Step = 4;
      PassButtonClick();
      break;
    case 4:
      Step = 5;
      MsgNumEdit.text = "0";
      StatButtonClick();
      break;
    case 5: {
      const int n = toInt(MsgNumEdit.text);
      if (n < POP3Client.MsgCount()) {
        DisplayMemo.Clear();
        logFull_ = false;
        logBytes_ = 0;
        MsgNumEdit.text = std::to_string(n + 1);
        ListButtonClick();
      } else {
        Step = 9;
        StepReady = true;
      }
      break;
    }
    case 6:
      fetchMoveMail();
      break;
    case 7:
      storeMoveMail();
      break;
    case 8:
      Step = 9;
      DeleteButtonClick();
      break;
    case 9:
      endReceipt(result_.delivered ? ReceiptResult::End::Delivered : ReceiptResult::End::NoMoveMail);
      QuitButtonClick();  // its reply is not awaited
      Close();
      return;
    default:
      break;
  }
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::inspectListed(std::uint16_t error) {
  if (error != 0) {
    StepReady = true;  // this message cannot be looked at; the next one may
    return;
  }
  listedNum_ = POP3Client.MsgNum;
  listedSize_ = POP3Client.MsgSize();
  startHeaderFetch();
}

void TPOP3ExcercizerForm::startHeaderFetch() {
  header_.clear();
  fetch_ = Fetch::Header;
  POP3Client.MsgNum = listedNum_;
  try {
    if (!topMissing_) {
      POP3Client.MsgLines = 0;
      POP3Client.Top();
    } else if (listedSize_ <= SizeLimit) {
      POP3Client.Retr();
    } else {
      fetch_ = Fetch::None;
      log("Message " + std::to_string(listedNum_) + ": zu groß, um ohne TOP geprüft zu werden");
      StepReady = true;
    }
  } catch (const std::exception& e) {
    fetch_ = Fetch::None;
    InfoLabel.caption = std::string(topMissing_ ? "Retr" : "Top") + " failed (" + e.what() + ")";
    endReceipt(ReceiptResult::End::Failed, InfoLabel.caption);
    status(InfoLabel.caption);
    POP3Client.Abort();
    loop_.post([this, alive = life_.watch()] {
      if (!alive.gone()) Close();
    });
  }
}

void TPOP3ExcercizerForm::headerFetched(std::uint16_t error) {
  fetch_ = Fetch::None;
  if (error != 0) {
    if (!topMissing_ && POP3Client.Connected()) {
      // A server without TOP: its headers come with the whole mail.
      topMissing_ = true;
      log("TOP wird nicht angeboten, die Kopfzeilen kommen mit RETR");
      startHeaderFetch();
      return;
    }
    StepReady = true;
    return;
  }
  judgeListed();
}

void TPOP3ExcercizerForm::judgeListed() {
  verdict_ = judgeHeader(header_.header());
  StepReady = true;
  // The next step at once, not on the next tick: ordinary mails stay on the
  // server and pile up, and at one a second the receipt's time would run out
  // before it reached a move behind some sixty of them. Not while the
  // question about a stranger is open (its dialog runs the loop; Timer1 is
  // off meanwhile).
  loop_.post([this, alive = life_.watch()] {
    if (!alive.gone() && Timer1.enabled()) Timer1Timer();
  });
  switch (verdict_.verdict) {
    case MailVerdict::Chess:
      break;
    case MailVerdict::UnsafeSender:
      notice(ReceiptNotice::Kind::UnsafeSender, verdict_.sender);
      return;
    default:
      return;  // an ordinary mail stays where it is
  }
  if (listedSize_ < 0 || static_cast<std::size_t>(listedSize_) > kMaxChessMailSize) {
    notice(ReceiptNotice::Kind::TooLarge, std::to_string(listedSize_));
    return;
  }
  if (!setup_.opponent.empty() && asciiLower(setup_.opponent) != asciiLower(verdict_.sender)) {
    const std::string key = strangerKey(verdict_.sender, verdict_.moveText, listedSize_);
    if (setup_.declined.count(key)) {
      notice(ReceiptNotice::Kind::StrangerDeclined, verdict_.sender);
      return;
    }
    // The question may take a while; it does not count against the time-out.
    const Millis asked = loop_.now();
    Timer1.setEnabled(false);
    const MsgResult answer = dialogs_.messageBox(
        "Ein Schachzug von " + verdict_.sender + " ist angekommen, Sie spielen aber gerade mit " + setup_.opponent +
            ".\nSoll er als neues Spiel geladen werden?\n\nNein: die Mail bleibt auf dem Server.",
        "Zug von einem anderen Absender", MsgIcon::Question, MsgButtons::YesNo);
    startedAt_ += loop_.now() - asked;
    if (!receiptRunning()) return;  // closed meanwhile
    Timer1.setEnabled(true);
    if (answer != MsgResult::Yes) {
      notice(ReceiptNotice::Kind::StrangerDeclined, verdict_.sender);
      result_.declined.push_back(key);
      return;
    }
  }
  SenderAddress = verdict_.sender;
  SenderName = verdict_.name;
  if (!verdict_.recipient.empty()) RecipientAddress = verdict_.recipient;
  MoveText = verdict_.moveText;
  MailFileName = verdict_.fileBase + ".kvz";
  Step = 6;
}

void TPOP3ExcercizerForm::fetchMoveMail() {
  mail_.clear();
  mailOverflow_ = false;
  fetch_ = Fetch::Whole;
  Step = 7;
  POP3Client.MsgNum = listedNum_;
  try {
    POP3Client.Retr();
  } catch (const std::exception& e) {
    fetch_ = Fetch::None;
    InfoLabel.caption = std::string("Retr failed (") + e.what() + ")";
    endReceipt(ReceiptResult::End::Failed, InfoLabel.caption);
    status(InfoLabel.caption);
    POP3Client.Abort();
    Close();
  }
}

void TPOP3ExcercizerForm::moveMailFetched(std::uint16_t error) {
  fetch_ = Fetch::None;
  if (error != 0) {
    notice(ReceiptNotice::Kind::FetchFailed, POP3Client.ErrorMessage());
    Step = 9;
  }
  StepReady = true;
}

void TPOP3ExcercizerForm::storeMoveMail() {
  // A mail that is not taken after all leaves the search going.
  auto skip = [this](ReceiptNotice::Kind kind, std::string detail) {
    notice(kind, std::move(detail));
    Step = 5;
    StepReady = true;
  };
  if (mailOverflow_) return skip(ReceiptNotice::Kind::TooLarge, "> " + std::to_string(kMaxChessMailSize));
  DecodedMail d;
  try {
    d = decodeMail(mail_, setup_.checkMoves);
  } catch (const std::exception& e) {
    return skip(ReceiptNotice::Kind::BrokenGameFile, e.what());
  }
  DisplayMemo.Clear();
  logFull_ = false;
  logBytes_ = 0;
  for (const std::string& line : files::splitLines(d.text)) log(line);
  switch (d.head.verdict) {
    case MailVerdict::Chess: break;
    case MailVerdict::NoGameAttachment: return skip(ReceiptNotice::Kind::NoGameAttachment, d.head.sender);
    case MailVerdict::BrokenGameFile: return skip(ReceiptNotice::Kind::BrokenGameFile, d.head.sender);
    case MailVerdict::TooLarge: return skip(ReceiptNotice::Kind::TooLarge, std::to_string(mail_.size()));
    case MailVerdict::UnsafeSender: return skip(ReceiptNotice::Kind::UnsafeSender, d.head.sender);
    default: return skip(ReceiptNotice::Kind::NoGameAttachment, d.head.sender);  // changed since its header came
  }
  const std::string key = asciiLower(d.head.sender) + '\n' + d.gameFile;
  if (setup_.loaded.count(key)) {
    log("Message " + std::to_string(listedNum_) + ": schon geladen, wird gelöscht");
    result_.notices.push_back(ReceiptNotice{ReceiptNotice::Kind::AlreadyLoaded, listedNum_, d.head.sender});
    Step = 8;
    StepReady = true;
    return;
  }
  if (d.gameAttachments > 1) notice(ReceiptNotice::Kind::SeveralGames, std::to_string(d.gameAttachments));
  const std::string base = d.head.fileBase;
  for (const auto& [name, bytes] : {std::pair{base + ".txt", &d.text}, std::pair{base + ".kvz", &d.gameFile}}) {
    FileResult w = writeFileAtomic(name, *bytes);
    if (!w.ok) {
      notice(ReceiptNotice::Kind::WriteFailed, name + ": " + w.error);
      Step = 9;  // the mail stays on the server for the next try
      StepReady = true;
      return;
    }
  }
  SenderAddress = d.head.sender;
  SenderName = d.head.name;
  MoveText = d.head.moveText;
  if (!d.head.recipient.empty()) RecipientAddress = d.head.recipient;
  MailFileName = base + ".kvz";
  result_.delivered = true;
  result_.gameFileName = MailFileName;
  result_.loadedKey = key;
  Step = 8;
  StepReady = true;
}

void TPOP3ExcercizerForm::notice(ReceiptNotice::Kind kind, std::string detail) {
  log("Message " + std::to_string(listedNum_) + " bleibt auf dem Server: " + detail);
  result_.notices.push_back(ReceiptNotice{kind, listedNum_, std::move(detail)});
}

void TPOP3ExcercizerForm::endReceipt(ReceiptResult::End end, const std::string& failure) {
  if (!receipt_ || receiptEnded_) return;
  receiptEnded_ = true;
  Timer1.setEnabled(false);
  fetch_ = Fetch::None;
  result_.end = result_.delivered ? ReceiptResult::End::Delivered : end;
  result_.failure = failure;
  if (result_.delivered) {
    result_.senderAddress = SenderAddress;
    result_.senderName = SenderName;
    result_.moveText = MoveText;
  }
  result_.recipientAddress = RecipientAddress;
}

// ---------------------------------------------------------------------------
// Get All

void TPOP3ExcercizerForm::GetAllButtonClick() {
  IniFile ini(iniPath_);
  msgPath_ = ini.readString(kSection, "MsgPath", "");
  if (!msgPath_.empty() && msgPath_.back() != '/') msgPath_ += '/';
  GetAllState = 0;
  getAllBytes_.clear();
  auto& c = POP3Client;
  c.OnRequestDone = [this](net::TCustomPop3Cli&, Rq, std::uint16_t error) {
    try {
      getAllStep(error);
    } catch (const std::exception& e) {
      getAllBytes_.clear();
      log(std::string("Error: ") + e.what());
    }
    if (onChange) onChange();
  };
  c.OnMessageBegin = {};
  c.OnMessageEnd = {};
  c.OnMessageLine = [this](net::TCustomPop3Cli& cli) {
    if (getAllOverflow_) return;
    if (getAllBytes_.size() + cli.LastResponse().size() + 2 > kMaxSavedMail) {
      getAllOverflow_ = true;
      return;
    }
    getAllBytes_ += cli.LastResponse();
    getAllBytes_ += "\r\n";
  };
  c.Stat();
}

void TPOP3ExcercizerForm::getAllStep(std::uint16_t error) {
  auto& c = POP3Client;
  if (error != 0) {
    getAllBytes_.clear();
    log("Error " + c.ErrorMessage());
    return;
  }
  switch (GetAllState) {
    case 0:
      if (c.MsgCount() >= 1) {
        c.MsgNum = 1;
        GetAllState = 1;
        c.Uidl();
      } else {
        log("No message to download.");
      }
      return;
    case 1: {
      const std::string id = idFileNamePart(c.MsgUidl());
      if (id.empty()) {
        log("Message " + std::to_string(c.MsgNum) + ": the server gave no usable id, skipped");
        break;
      }
      getAllName_ = msgPath_ + "Msg " + id + ".txt";
      if (fileExists(getAllName_)) {
        log("Message " + std::to_string(c.MsgNum) + " already here");
        break;
      }
      log("Message " + std::to_string(c.MsgNum));
      getAllBytes_.clear();
      getAllOverflow_ = false;
      GetAllState = 2;
      c.Retr();
      return;
    }
    case 2: {
      GetAllState = 1;
      if (getAllOverflow_) {
        log("Error: message " + std::to_string(c.MsgNum) + " is too large to be saved");
      } else if (FileResult w = writeFileAtomic(getAllName_, getAllBytes_); !w.ok) {
        log("Error: " + getAllName_ + ": " + w.error);
      }
      getAllBytes_.clear();
      break;
    }
    default:
      log("Invalid state");
      return;
  }
  if (c.MsgNum < c.MsgCount()) {
    c.MsgNum = c.MsgNum + 1;
    GetAllState = 1;
    c.Uidl();
  } else {
    log("Finished");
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
