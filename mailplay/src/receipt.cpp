// The receive window's receipt: the steps from connect to QUIT, each run as
// the reply before it arrives, and what becomes of a move mail.

#include <algorithm>
#include <map>
#include <stdexcept>

#include "pp/files/text.h"
#include "pp/mailplay/games_index.h"
#include "pp/net/mail_header.h"
#include "pp/mailplay/receive_window.h"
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
    const MsgResult answer = dialogs_.messageBox(
        "Ein Schachzug von " + verdict_.sender + " ist angekommen, Sie spielen aber gerade mit " + setup_.opponent +
            ".\nSoll er als neues Spiel geladen werden?\n\nNein: die Mail bleibt auf dem Server.",
        "Zug von einem anderen Absender", MsgIcon::Question, MsgButtons::YesNo);
    startedAt_ += loop_.now() - asked;
    if (!receiptRunning()) return;  // closed meanwhile
    Timer1.setEnabled(true);
    if (answer != MsgResult::Yes) {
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
  // The mail fetched must be the one whose header was judged: a server that
  // hands out another one would slip it past the question about strangers.
  const HeaderVerdict again = judgeHeader(parseHeader(mail_));
  if (again.verdict != verdict_.verdict || asciiLower(again.sender) != asciiLower(verdict_.sender)) {
    log("Message " + std::to_string(listedNum_) + ": die abgeholte Mail ist nicht die geprüfte (" + again.sender +
        " statt " + verdict_.sender + ")");
    return skip(Kind::HeaderChanged, again.sender, false);
  }
  DecodedMail d;
  try {
    d = decodeMail(mail_, setup_.checkMoves);
  } catch (const std::exception& e) {
    return skip(Kind::BrokenGameFile, e.what(), true);
  }
  DisplayMemo.Clear();
  logFull_ = false;
  logBytes_ = 0;
  for (const std::string& line : files::splitLines(d.text)) log(line);
  switch (d.head.verdict) {
    case MailVerdict::Chess: break;
    case MailVerdict::NoGameAttachment: return skip(Kind::NoGameAttachment, d.head.sender, true);
    case MailVerdict::BrokenGameFile: return skip(Kind::BrokenGameFile, d.head.sender, true);
    case MailVerdict::TooLarge: return skip(Kind::TooLarge, std::to_string(mail_.size()), true);
    case MailVerdict::UnsafeSender: return skip(Kind::UnsafeSender, d.head.sender, true);
    default: return skip(Kind::HeaderChanged, d.head.sender, false);
  }
  const std::string key = asciiLower(d.head.sender) + '\n' + d.gameFile;
  // Several games with one opponent: the game id picks the file.
  const net::HeaderReader header = net::readHeader(mail_, kMaxHeaderBytes);
  std::optional<std::string> gameId;
  if (const auto v = header.first(kGameHeader)) gameId = readGameHeader(*v);
  IndexLoad games = loadGamesIndex(".");
  const std::string gameFile = gameFileOfMail(games.index, d.head.sender, d.head.fileBase, gameId);
  const std::string base = gameFile.substr(0, gameFile.size() - 4);
  const std::string hash = journalGameHash(d.gameFile);
  JournalEntry entry{JournalVerdict::Delivered, listedUidl_, messageIdOf(mail_), hash, d.head.sender};
  if (setup_.loaded.count(key)) {
    log("Message " + std::to_string(listedNum_) + ": schon geladen, wird gelöscht");
    result_.notices.push_back(ReceiptNotice{Kind::AlreadyLoaded, listedNum_, d.head.sender});
    entry.verdict = JournalVerdict::Older;
    journal_.add(entry);
    return deleteAndGoOn(ReceiptStep::Inspect);
  }
  const bool onBoard = !setup_.opponent.empty() && !setup_.boardGame.empty() &&
                       asciiLower(setup_.opponent) == asciiLower(d.head.sender) &&
                       (setup_.boardFile.empty() ? gameFile == d.head.fileBase + ".kvz" : gameFile == setup_.boardFile);
  const ReceivedGame g = judgeReceivedGame(d.gameFile, playersGame(onBoard ? &setup_.boardGame : nullptr, base),
                                           d.head.moveText);
  log("Message " + std::to_string(listedNum_) + ": " + fitWords(g.fit));
  const JournalEntry* before = journal_.taken(d.head.sender, hash);
  if (g.fit.kind == FitKind::Same || (before && g.fit.kind != FitKind::Continues)) {
    // A duplicate, or a copy of a game taken before that the server kept:
    // done with, and deleted without a word.
    if (g.fit.kind == FitKind::Same)
      result_.notices.push_back(ReceiptNotice{Kind::AlreadyLoaded, listedNum_, d.head.sender});
    log("Message " + std::to_string(listedNum_) + ": schon empfangen, wird gelöscht");
    entry.verdict = g.fit.kind == FitKind::Same ? JournalVerdict::Same : JournalVerdict::Older;
    journal_.add(entry);
    result_.fit = g.fit;
    return deleteAndGoOn(ReceiptStep::Inspect);
  }
  SenderAddress = d.head.sender;
  SenderName = d.head.name;
  MoveText = g.moveText;
  if (!d.head.recipient.empty()) RecipientAddress = d.head.recipient;
  // The status line names the game's move; a subject that claims another
  // is only noted.
  if (g.subjectDiffers)
    log("Message " + std::to_string(listedNum_) + ": der Betreff nennt \"" + trimmed(d.head.moveText) +
        "\", der Spielstand endet mit \"" + trimmed(g.moveText) + "\"");
  if (d.gameAttachments > 1) notice(Kind::SeveralGames, std::to_string(d.gameAttachments));
  result_.fit = g.fit;
  if (g.fit.kind != FitKind::Continues) {
    // Older or diverging: never over the player's game. Kept beside it, the
    // mail may go: the game is on disk and in the journal before the DELE.
    const std::string kept = keptGameFileName(base, d.gameFile);
    if (FileResult w = writeFileAtomic(kept, d.gameFile); !w.ok) {
      notice(Kind::WriteFailed, kept + ": " + w.error);
      setStep(ReceiptStep::Quit);  // the mail stays on the server for the next try
      StepReady = true;
      advanceSoon();
      return;
    }
    result_.keptFileName = kept;
    result_.end = ReceiptResult::End::Held;
    entry.verdict = JournalVerdict::Held;
    journal_.add(entry);
    saveJournal();
    return deleteAndGoOn(ReceiptStep::Quit);
  }
  // In the journal before the game is on disk: a crash in between must not
  // leave a written game whose mail, still on the server, would come back
  // as an unknown older game once the player has replied. A game the journal
  // knows but the disk does not comes back as continuing, and is taken.
  journal_.add(entry);
  saveJournal();
  if (onDelivering) onDelivering(base + ".kvz");
  for (const auto& [name, bytes] : {std::pair{base + ".txt", &d.text}, std::pair{base + ".kvz", &d.gameFile}}) {
    FileResult w = writeFileAtomic(name, *bytes);
    if (!w.ok) {
      notice(Kind::WriteFailed, name + ": " + w.error);
      setStep(ReceiptStep::Quit);  // the mail stays on the server for the next try
      StepReady = true;
      advanceSoon();
      return;
    }
  }
  MailFileName = base + ".kvz";
  recordInIndex(games, header, d.head.sender, gameId);
  result_.strangerTaken = strangerTaken_ == listedNum_;
  result_.delivered = true;
  result_.gameFileName = MailFileName;
  result_.loadedKey = key;
  deleteAndGoOn(ReceiptStep::Quit);
}

void TPOP3ExcercizerForm::recordInIndex(IndexLoad& before, const net::HeaderReader& header, const std::string& sender,
                                         const std::optional<std::string>& gameId) {
  const bool known = before.index.byFile(MailFileName) != nullptr;
  IndexLoad now = loadGamesIndex(".");
  if (!now.error.empty()) log(std::string(kIndexFile) + ": " + now.error);
  GameEntry* g = now.index.byFile(MailFileName);
  if (!g) return;
  if (gameId && g->id.empty()) g->id = *gameId;
  if (g->address.empty()) g->address = sender;
  if (const auto mid = header.first("message-id"))
    if (const auto ids = readMessageIds(*mid); !ids.empty()) addMessageId(*g, ids.front());
  const auto date = header.first("date");
  g->lastMoveDay = date ? dayOfMailDate(*date) : std::nullopt;
  if (!g->lastMoveDay) g->lastMoveDay = localDayOf(std::time(nullptr));
  // The sender made the game's last move: the player has the other colour,
  // whatever the sender's file says of its board's turn.
  g->playerWhite = whiteToMove(*g);
  g->lastMoveMine = false;
  result_.gameId = g->id;
  result_.newGame = !known;
  std::string error;
  if (!saveGamesIndex(".", now.index, &error)) log(std::string(kIndexFile) + ": " + error);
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
