// The receive window's receipt: the steps from connect to QUIT, each run as
// the reply before it arrives, and what becomes of a move mail.

#include <algorithm>
#include <map>
#include <stdexcept>

#include "pp/files/text.h"
#include "pp/mailplay/receive_window.h"
#include "pp/mailplay/take_move_mail.h"
#include "pp/platform/file_io.h"
#include "pp/platform/text.h"
#include "receive_window_parts.h"

namespace pp::mailplay {

namespace {

using Rq = net::TPop3Request;
using Kind = ReceiptNotice::Kind;

// A socket error or the client's text of it, said as a player reads it.
std::string plainReason(std::uint16_t error, const std::string& message) {
  switch (error) {
    case 10061: return "Verbindung abgelehnt";
    case 10060: return "keine Antwort";
    case 10051:
    case 10065: return "Netz nicht erreichbar";
    case 10004:
    case 10053:
    case 10054: return "Verbindung unterbrochen";
    case 11001:
    case 11002:
    case 11003:
    case 11004: return "Server nicht gefunden";
    default: break;
  }
  // A certificate or encryption failure comes with a German text of its
  // own, behind the protocol's "-ERR" or a reply number.
  std::string text = message;
  if (text.rfind("-ERR ", 0) == 0) text.erase(0, 5);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits > 0 && digits < text.size() && text[digits] == ' ') text.erase(0, digits + 1);
  if (text.find("Zertifikat") != std::string::npos || text.find("verschlüssel") != std::string::npos) return text;
  return "Fehler " + std::to_string(error);
}

}  // namespace

const char* receiptStepName(ReceiptStep s) {
  switch (s) {
    case ReceiptStep::None: return "keiner";
    case ReceiptStep::Connect: return "Verbinden";
    case ReceiptStep::User: return "Benutzer";
    case ReceiptStep::Pass: return "Passwort";
    case ReceiptStep::Stat: return "Liste";
    case ReceiptStep::Inspect: return "Kopfzeilen";
    case ReceiptStep::Fetch: return "Abholen";
    case ReceiptStep::Store: return "Speichern";
    case ReceiptStep::Delete: return "Löschen";
    case ReceiptStep::Quit: return "Beenden";
  }
  return "?";
}

void TPOP3ExcercizerForm::setStep(ReceiptStep s) {
  Step = static_cast<int>(s);
  log("Schritt " + std::to_string(Step) + ": " + receiptStepName(s));
}

void TPOP3ExcercizerForm::startReceipt(const ReceiptSetup& setup) {
  setup_ = setup;
  receipt_ = true;
  receiptEnded_ = false;
  closed_ = false;
  result_ = ReceiptResult{};
  strangerTaken_ = -1;
  firstError_.clear();
  topMissing_ = false;
  fetch_ = Fetch::None;
  listing_ = Listing::None;
  listedMails_.clear();
  nextListed_ = 0;
  deleted_ = false;
  SenderAddress.clear();
  SenderName.clear();
  MoveText.clear();
  MailFileName.clear();
  RecipientAddress = setup.ownAddress;
  ReceiveMarker = std::string(kReceiveMarker);
  SizeLimit = static_cast<std::int32_t>(kMaxChessMailSize);
  Visible = false;
  Minimized = setup.automatic;
  journal_ = ReceiptJournal(setup.journalPath.empty() ? siblingPath(iniPath_, kReceiptJournalName)
                                                      : setup.journalPath);
  journal_.load();
  if (!journal_.note().empty()) log("Journal " + journal_.path() + ": " + journal_.note());
  setStep(ReceiptStep::Connect);
  StepReady = true;
  startedAt_ = loop_.now();
  Timer1.setEnabled(true);
  advanceSoon();
}

void TPOP3ExcercizerForm::Timer1Timer() {
  if (!PassWordEdit.text.empty() && StartupWindow && StartupWindow != this) StartupWindow->Hide();
  if (!receiptRunning()) return;
  if (loop_.now() - startedAt_ >= kReceiptTimeout) {
    log("Keine Antwort innerhalb von " + secondsText(kReceiptTimeout) + ", der Empfang wird beendet.");
    InfoLabel.caption = "Empfang nach " + secondsText(kReceiptTimeout) + " abgebrochen";
    POP3Client.Abort();
    endReceipt(ReceiptResult::End::TimedOut, firstError_);
    status(InfoLabel.caption);
    Close();
    return;
  }
  advance();
}

void TPOP3ExcercizerForm::advanceSoon() {
  // From the loop, not inside the handler of the reply: the client reports
  // its request done only once that handler has returned.
  loop_.post([this, alive = life_.watch()] {
    if (!alive.gone() && Timer1.enabled()) advance();
  });
}

void TPOP3ExcercizerForm::advance() {
  if (!receiptRunning() || !StepReady) return;
  // Each step marks itself busy before it starts a request: the client lets
  // pending events run before it sends, and this is one of them.
  StepReady = false;
  switch (step()) {
    case ReceiptStep::Connect:
      setStep(ReceiptStep::User);
      status("Verbinde mit " + HostEdit.text + " …");
      ConnectButtonClick();
      break;
    case ReceiptStep::User:
      setStep(ReceiptStep::Pass);
      UserButtonClick();
      break;
    case ReceiptStep::Pass:
      setStep(ReceiptStep::Stat);
      status("Anmeldung bei " + HostEdit.text + " …");
      PassButtonClick();
      break;
    case ReceiptStep::Stat:
      setStep(ReceiptStep::Inspect);
      status("Suche nach neuen Zügen …");
      listing_ = Listing::Stat;
      MsgNumEdit.text = "0";
      StatButtonClick();
      break;
    case ReceiptStep::Inspect: inspectNext(); break;
    case ReceiptStep::Fetch: fetchMoveMail(); break;
    case ReceiptStep::Store: storeMoveMail(); break;
    case ReceiptStep::Delete:
      setStep(afterDelete_);
      MsgNumEdit.text = std::to_string(listedNum_);
      DeleteButtonClick();
      break;
    case ReceiptStep::Quit: {
      // The server commits deletions only with its "+OK" to QUIT; without
      // a connection there is no QUIT to commit them.
      setStep(ReceiptStep::None);
      saveJournal();
      if (deleted_ && !POP3Client.Connected()) {
        notice(Kind::DeleteFailed, "QUIT: keine Verbindung mehr, das Löschen gilt nicht");
        endReceipt(result_.delivered ? ReceiptResult::End::Delivered : result_.end);
        Close();
        return;
      }
      QuitButtonClick();
      break;
    }
    case ReceiptStep::None: break;
  }
  if (onChange) onChange();
}

void TPOP3ExcercizerForm::receiptReplied(Rq rq, std::uint16_t error) {
  auto& c = POP3Client;
  if (rq == Rq::pop3Connect && error != 0) {
    status("Keine Verbindung zu " + HostEdit.text + ": " + plainReason(error, c.ErrorMessage()));
    endReceipt(ReceiptResult::End::Failed, firstError_);
    Close();
    return;
  }
  if ((rq == Rq::pop3User || rq == Rq::pop3Pass) && error != 0) {
    status(c.Connected() ? "Anmeldung bei " + HostEdit.text + " abgelehnt"
                         : "Verbindung zu " + HostEdit.text + " unterbrochen");
    endReceipt(ReceiptResult::End::Failed, firstError_);
    c.Abort();
    Close();
    return;
  }
  if (fetch_ == Fetch::Header && (rq == Rq::pop3Top || rq == Rq::pop3Retr)) return headerFetched(error);
  if (fetch_ == Fetch::Whole && rq == Rq::pop3Retr) return moveMailFetched(error);
  switch (rq) {
    case Rq::pop3Stat:
    case Rq::pop3Uidl:
    case Rq::pop3List:
      if (listing_ != Listing::None) return listed();
      break;
    case Rq::pop3Dele:
      if (error != 0) {
        notice(Kind::DeleteFailed, c.ErrorMessage());
      } else {
        deleted_ = true;
      }
      break;
    case Rq::pop3Quit:
      if (deleted_ && error != 0) notice(Kind::DeleteFailed, "QUIT: " + c.ErrorMessage());
      endReceipt(result_.delivered ? ReceiptResult::End::Delivered : result_.end);
      status(result_.end == ReceiptResult::End::Delivered ? "Zug von " + SenderAddress + " empfangen"
             : result_.end == ReceiptResult::End::Held
                 ? "Zug von " + SenderAddress + " nicht geladen: er passt nicht zum Spiel"
                 : "Kein neuer Zug");
      Close();
      return;
    default: break;
  }
  StepReady = true;
  advanceSoon();
}

// STAT, then one UIDL listing for the ids the journal knows, then one LIST
// listing for the sizes: three requests, however many mails wait.
void TPOP3ExcercizerForm::listed() {
  auto& c = POP3Client;
  auto start = [&](Listing next, Request rq) {
    listing_ = next;
    c.MsgNum = 0;
    try {
      (c.*rq)();
      return true;
    } catch (const std::exception& e) {
      log(std::string("Liste nicht möglich: ") + e.what());
      return false;
    }
  };
  switch (listing_) {
    case Listing::Stat:
      listedMails_.clear();
      c.OnUidlLine = [this](net::TCustomPop3Cli& cli) {
        if (listedMails_.size() < static_cast<std::size_t>(std::max(cli.MsgCount(), 0)) + 16)
          listedMails_.push_back(Listed{cli.MsgNum, 0, cli.MsgUidl()});
      };
      if (POP3Client.MsgCount() <= 0) break;
      if (start(Listing::Uidl, &net::TCustomPop3Cli::Uidl)) return;
      [[fallthrough]];
    case Listing::Uidl: {
      // A server without UIDL: no ids, nothing passed over.
      c.OnUidlLine = {};
      std::map<std::int32_t, std::string> ids;
      for (Listed& l : listedMails_) ids[l.num] = std::move(l.uidl);
      listedMails_.clear();
      c.OnListLine = [this, ids = std::move(ids)](net::TCustomPop3Cli& cli) {
        if (listedMails_.size() >= static_cast<std::size_t>(std::max(cli.MsgCount(), 0)) + 16) return;
        Listed l{cli.MsgNum, cli.MsgSize(), {}};
        if (const auto id = ids.find(l.num); id != ids.end()) l.uidl = id->second;
        listedMails_.push_back(std::move(l));
      };
      if (start(Listing::List, &net::TCustomPop3Cli::List)) return;
      break;
    }
    case Listing::List: break;
    case Listing::None: break;
  }
  c.OnListLine = [this](net::TCustomPop3Cli& cli) { log(cli.LastResponse()); };
  c.OnUidlLine = [this](net::TCustomPop3Cli& cli) { log(cli.LastResponse()); };
  listing_ = Listing::None;
  // Newest first: a move waits behind what piled up before it.
  std::sort(listedMails_.begin(), listedMails_.end(), [](const Listed& a, const Listed& b) { return a.num > b.num; });
  std::set<std::string> onServer;
  for (const Listed& l : listedMails_)
    if (!l.uidl.empty()) onServer.insert(l.uidl);
  if (!onServer.empty() || listedMails_.empty()) journal_.keepSkippedOnly(onServer);
  nextListed_ = 0;
  log(std::to_string(listedMails_.size()) + " Mails auf dem Server");
  StepReady = true;
  advanceSoon();
}

void TPOP3ExcercizerForm::inspectNext() {
  std::size_t passed = 0;
  while (nextListed_ < listedMails_.size() && journal_.skipped(listedMails_[nextListed_].uidl)) {
    ++nextListed_;
    ++passed;
  }
  if (passed > 0) log(std::to_string(passed) + " Mails übergangen, die schon geprüft sind");
  if (nextListed_ >= listedMails_.size()) {
    setStep(ReceiptStep::Quit);
    StepReady = true;
    advanceSoon();
    return;
  }
  const Listed& l = listedMails_[nextListed_++];
  listedNum_ = l.num;
  listedSize_ = l.size;
  listedUidl_ = l.uidl;
  MsgNumEdit.text = std::to_string(l.num);
  DisplayMemo.Clear();
  logFull_ = false;
  logBytes_ = 0;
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
      advanceSoon();
    }
  } catch (const std::exception& e) {
    fetch_ = Fetch::None;
    InfoLabel.caption = std::string(topMissing_ ? "Retr" : "Top") + " failed (" + e.what() + ")";
    endReceipt(ReceiptResult::End::Failed, InfoLabel.caption);
    status("Empfang abgebrochen: Verbindung zu " + HostEdit.text + " unterbrochen");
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
    advanceSoon();
    return;
  }
  judgeListed();
}

void TPOP3ExcercizerForm::skipForGood(Kind kind, std::string detail) {
  notice(kind, std::move(detail));
  journal_.add(JournalEntry{JournalVerdict::Skipped, listedUidl_, {}, {}, verdict_.sender});
}

void TPOP3ExcercizerForm::judgeListed() {
  verdict_ = judgeHeader(header_.header());
  StepReady = true;
  switch (verdict_.verdict) {
    case MailVerdict::Chess: break;
    case MailVerdict::UnsafeSender:
      skipForGood(Kind::UnsafeSender, verdict_.sender);
      advanceSoon();
      return;
    default:
      // An ordinary mail stays where it is, and is not looked at again.
      journal_.add(JournalEntry{JournalVerdict::Skipped, listedUidl_, {}, {}, {}});
      advanceSoon();
      return;
  }
  if (listedSize_ < 0 || static_cast<std::size_t>(listedSize_) > kMaxChessMailSize) {
    skipForGood(Kind::TooLarge, std::to_string(listedSize_));
    advanceSoon();
    return;
  }
  // An opponent of another game in the games folder is no stranger: the
  // move goes to that game's file, and the board stays.
  if (!setup_.opponent.empty() && asciiLower(setup_.opponent) != asciiLower(verdict_.sender) &&
      !setup_.knownOpponents.count(asciiLower(verdict_.sender))) {
    const std::string key = strangerKey(verdict_.sender, verdict_.moveText, listedSize_);
    if (setup_.declined.count(key)) {
      notice(Kind::StrangerDeclined, verdict_.sender);
      advanceSoon();
      return;
    }
    // The question may take a while; it does not count against the time-out.
    // Timer1 is off meanwhile: its dialog runs the loop.
    const Millis asked = loop_.now();
    Timer1.setEnabled(false);
    const bool wanted = strangerWanted(dialogs_, verdict_.sender, setup_.opponent);
    startedAt_ += loop_.now() - asked;
    if (!receiptRunning()) return;  // closed meanwhile
    Timer1.setEnabled(true);
    if (!wanted) {
      notice(Kind::StrangerDeclined, verdict_.sender);
      result_.declined.push_back(key);
      advanceSoon();
      return;
    }
    strangerTaken_ = listedNum_;
  }
  SenderAddress = verdict_.sender;
  SenderName = verdict_.name;
  if (!verdict_.recipient.empty()) RecipientAddress = verdict_.recipient;
  MoveText = verdict_.moveText;
  MailFileName = verdict_.fileBase + ".kvz";
  setStep(ReceiptStep::Fetch);
  advanceSoon();
}

void TPOP3ExcercizerForm::fetchMoveMail() {
  mail_.clear();
  mailOverflow_ = false;
  fetch_ = Fetch::Whole;
  setStep(ReceiptStep::Store);
  status("Hole Zug von " + SenderAddress + " …");
  POP3Client.MsgNum = listedNum_;
  try {
    POP3Client.Retr();
  } catch (const std::exception& e) {
    fetch_ = Fetch::None;
    InfoLabel.caption = std::string("Retr failed (") + e.what() + ")";
    endReceipt(ReceiptResult::End::Failed, InfoLabel.caption);
    status("Empfang abgebrochen: Verbindung zu " + HostEdit.text + " unterbrochen");
    POP3Client.Abort();
    Close();
  }
}

void TPOP3ExcercizerForm::moveMailFetched(std::uint16_t error) {
  fetch_ = Fetch::None;
  if (error != 0) {
    notice(Kind::FetchFailed, POP3Client.ErrorMessage());
    setStep(ReceiptStep::Quit);
  }
  StepReady = true;
  advanceSoon();
}

void TPOP3ExcercizerForm::deleteAndGoOn(ReceiptStep after) {
  afterDelete_ = after;
  setStep(ReceiptStep::Delete);
  StepReady = true;
  advanceSoon();
}

void TPOP3ExcercizerForm::storeMoveMail() {
  // A mail that is not taken after all leaves the search going.
  auto skip = [this](Kind kind, std::string detail, bool forGood) {
    if (forGood)
      skipForGood(kind, std::move(detail));
    else
      notice(kind, std::move(detail));
    setStep(ReceiptStep::Inspect);
    StepReady = true;
    advanceSoon();
  };
  if (mailOverflow_) return skip(Kind::TooLarge, "> " + std::to_string(kMaxChessMailSize), true);
  DisplayMemo.Clear();
  logFull_ = false;
  logBytes_ = 0;
  const auto alive = life_.watch();
  const MoveMailOutcome o = takeMoveMail(
      mail_, verdict_, setup_, listedUidl_, listedNum_, journal_, result_, [this](const std::string& line) { log(line); },
      [this, &alive](const std::string& file) {
        if (onDelivering) onDelivering(file);
        return !alive.gone();
      });
  using Action = MoveMailOutcome::Action;
  switch (o.action) {
    case Action::Stopped: return;
    case Action::Leave:
    case Action::LeaveForGood:  // the journal knows it already
      notice(o.kind, o.detail);
      setStep(ReceiptStep::Inspect);
      StepReady = true;
      advanceSoon();
      return;
    case Action::WriteFailed:
      notice(o.kind, o.detail);
      setStep(ReceiptStep::Quit);  // the mail stays on the server for the next try
      StepReady = true;
      advanceSoon();
      return;
    case Action::DoneWith: return deleteAndGoOn(ReceiptStep::Inspect);
    case Action::Held:
    case Action::Delivered: break;
  }
  SenderAddress = o.senderAddress;
  SenderName = o.senderName;
  MoveText = o.moveText;
  if (!o.recipientAddress.empty()) RecipientAddress = o.recipientAddress;
  if (o.action == Action::Delivered) {
    MailFileName = result_.gameFileName;
    result_.strangerTaken = strangerTaken_ == listedNum_;
  }
  deleteAndGoOn(ReceiptStep::Quit);
}

void TPOP3ExcercizerForm::saveJournal() {
  if (!journal_.changed()) return;
  if (!journal_.save()) log("Journal " + journal_.path() + ": " + journal_.note());
}

void TPOP3ExcercizerForm::notice(Kind kind, std::string detail) {
  log("Message " + std::to_string(listedNum_) + " bleibt auf dem Server: " + detail);
  result_.notices.push_back(ReceiptNotice{kind, listedNum_, std::move(detail)});
}

void TPOP3ExcercizerForm::endReceipt(ReceiptResult::End end, const std::string& failure) {
  if (!receipt_ || receiptEnded_) return;
  saveJournal();
  receiptEnded_ = true;
  Timer1.setEnabled(false);
  fetch_ = Fetch::None;
  result_.end = result_.delivered ? ReceiptResult::End::Delivered : end;
  result_.failure = failure;
  if (result_.delivered || result_.end == ReceiptResult::End::Held) {
    result_.senderAddress = SenderAddress;
    result_.senderName = SenderName;
    result_.moveText = MoveText;
  }
  result_.recipientAddress = RecipientAddress;
}

}  // namespace pp::mailplay
