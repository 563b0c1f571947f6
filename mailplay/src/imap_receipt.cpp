#include "pp/mailplay/imap_receipt.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "pp/mailplay/take_move_mail.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

using Rq = net::TImapRequest;
using Kind = ReceiptNotice::Kind;
using net::ImapArg;

constexpr Millis kBusyRetry{1000};

int ms(Millis m) { return static_cast<int>(std::min<Millis::rep>(m.count(), 1 << 30)); }

}  // namespace

ImapAccount imapAccountOf(const TPOP3ExcercizerForm& f) {
  ImapAccount a;
  a.host = f.HostEdit.text;
  a.port = f.PortEdit.text;
  a.security = securityOf(f.Verschluesselung);
  a.caFile = f.CaFile;
  a.user = f.UserNameEdit.text;
  a.password = f.PassWordEdit.text;
  a.folder = f.MoveFolder;
  a.deleteTaken = f.DeleteTaken;
  return a;
}

std::string imapServerId(std::uint32_t uidValidity, std::uint32_t uid) {
  return "imap:" + std::to_string(uidValidity) + ":" + std::to_string(uid);
}

ImapReceipt::ImapReceipt(EventLoop& loop, Dialogs& dialogs, ImapAccount account, std::string journalPath)
    : Client(loop),
      loop_(loop),
      dialogs_(dialogs),
      account_(std::move(account)),
      journal_(std::move(journalPath)),
      deadline_(loop, 0),
      wait_(loop, 0) {
  Client.OnRequestDone = [this](net::TCustomImapCli&, Rq rq, std::uint16_t error) { requestDone(rq, error); };
  Client.OnDisplay = [this](net::TCustomImapCli&, const std::string& msg) { log(msg); };
  Client.OnExists = [this](net::TCustomImapCli&, std::uint32_t) {
    if (phase_ == Phase::Idling) {
      wake();
    } else if (phase_ != Phase::Opening && phase_ != Phase::Selecting) {
      woken_ = true;  // looked at once this receipt is over
    }
  };
  deadline_.onTimer = [this] {
    deadline_.setEnabled(false);
    log("Empfang nach " + std::to_string(kReceiptTimeout.count() / 1000) + " s abgebrochen");
    const auto alive = life_.watch();
    Client.Abort();
    if (alive.gone() || phase_ == Phase::Off) return;
    phase_ = Phase::Off;
    if (!result_.delivered) result_.end = ReceiptResult::End::TimedOut;
    if (onDone) onDone(result_);
  };
}

ImapReceipt::~ImapReceipt() {
  Client.OnRequestDone = {};
  Client.OnDisplay = {};
  Client.OnExists = {};
  deadline_.setEnabled(false);
  wait_.setEnabled(false);
  if (Client.Connected()) Client.Abort();
}

void ImapReceipt::log(const std::string& line) {
  if (onLog) onLog(line);
}

void ImapReceipt::status(const std::string& text) {
  if (onStatus) onStatus(text);
}

void ImapReceipt::call(const std::function<void()>& rq, const char* what) {
  try {
    rq();
  } catch (const std::exception& e) {
    // Reported after this call returns, like a refusal by the server.
    loop_.post([this, alive = life_.watch(), text = std::string(what) + ": " + e.what()] {
      if (!alive.gone()) failed(text);
    });
  }
}

void ImapReceipt::start(const ReceiptSetup& setup) {
  push_ = false;
  setup_ = setup;
  result_ = {};
  journal_.load();
  if (!journal_.note().empty()) log("Journal " + journal_.path() + ": " + journal_.note());
  deadline_.setInterval(ms(kReceiptTimeout));
  deadline_.setEnabled(true);
  connect();
}

void ImapReceipt::startPush(std::function<ReceiptSetup()> setupNow) {
  push_ = true;
  setupNow_ = std::move(setupNow);
  backoff_ = Millis(0);
  connect();
}

void ImapReceipt::stop() {
  push_ = false;
  deadline_.setEnabled(false);
  wait_.setEnabled(false);
  phase_ = Phase::Off;
  if (Client.Connected() || Client.State() != net::TImapState::imapReady) Client.Abort();
}

void ImapReceipt::connect() {
  Client.Host = account_.host;
  Client.Port = account_.port;
  Client.Security = account_.security;
  Client.TlsOptions.caFile = account_.caFile;
  Client.UserName = account_.user;
  Client.PassWord = account_.password;
  folderMade_ = false;
  woken_ = false;
  ++connections_;
  phase_ = Phase::Opening;
  status("Verbinde mit " + account_.host + " …");
  call([this] { Client.Open(); }, "Open");
}

void ImapReceipt::failed(const std::string& what) {
  if (phase_ == Phase::Off) return;
  log(what);
  const auto alive = life_.watch();
  if (Client.Connected() || Client.State() != net::TImapState::imapReady) Client.Abort();
  if (alive.gone()) return;
  if (push_) {
    if (result_.delivered || result_.end == ReceiptResult::End::Held) {
      ReceiptResult r = result_;
      result_ = {};
      if (onDone) onDone(r);
      if (alive.gone() || !push_) return;
    }
    reconnectLater();
    return;
  }
  deadline_.setEnabled(false);
  phase_ = Phase::Off;
  if (!result_.delivered && result_.end != ReceiptResult::End::Held) result_.end = ReceiptResult::End::Failed;
  result_.failure = what;
  if (onDone) onDone(result_);
}

void ImapReceipt::reconnectLater() {
  backoff_ = backoff_ == Millis(0) ? BackoffStart : std::min(backoff_ * 2, BackoffMax);
  phase_ = Phase::Waiting;
  status("Verbindung zu " + account_.host + " verloren, neuer Versuch in " +
         std::to_string((backoff_.count() + 999) / 1000) + " s");
  waitThen(backoff_, [this] { connect(); });
}

bool ImapReceipt::lostOr(const char* what, const std::string& reason) {
  // A refusal on a connection that is still up costs only this mail.
  if (Client.Connected()) return false;
  failed(std::string(what) + ": " + reason);
  return true;
}

void ImapReceipt::mailLog(const std::string& text) { log("Mail " + std::to_string(uid_) + " " + text); }

void ImapReceipt::requestDone(Rq rq, std::uint16_t error) {
  const std::string reason = Client.ErrorMessage();
  switch (phase_) {
    case Phase::Off:
    case Phase::Waiting: return;  // late, after an abort
    case Phase::Opening:
      if (error != 0) return failed((Client.Facts().greeted ? "Open: " : "Connect: ") + reason);
      phase_ = Phase::Selecting;
      return call([this] { Client.Select("INBOX"); }, "Select");
    case Phase::Selecting:
      if (error != 0) return failed("Select: " + reason);
      if (Client.UidValidityChanged()) log("Der Posteingang wurde neu aufgebaut (UIDVALIDITY)");
      everWorked_ = true;
      backoff_ = Millis(0);
      return beginReceipt();
    case Phase::Searching: {
      if (error != 0) return failed("Search: " + reason);
      todo_ = Client.SearchResults();
      // Newest first: a move waits behind what piled up before it.
      std::sort(todo_.begin(), todo_.end(), std::greater<>());
      return nextMail();
    }
    case Phase::Fetching:
      if (error == 0) return fetched();
      if (lostOr("Fetch", reason)) return;
      mailLog("nicht abgeholt: " + reason);
      return nextMail();
    case Phase::Marking: {
      if (error != 0 && lostOr("Store", reason)) return;
      if (error != 0) mailLog("Schlüsselwort nicht gesetzt: " + reason);
      const auto& changed = Client.Modified();
      if (error == 0 && std::find(changed.begin(), changed.end(), uid_) != changed.end()) {
        // Marked or changed by another program meanwhile: it files the mail,
        // or the next receipt looks at it again.
        mailLog("wurde inzwischen von einem anderen Programm geändert");
        return mailDone();
      }
      return taken();
    }
    case Phase::Creating:
      if (lostOr("Create", reason)) return;
      if (error != 0) log("Ordner " + account_.folder + " nicht angelegt: " + reason);
      folderMade_ = true;
      phase_ = Phase::Moving;
      return call([this] { Client.UidMove({uid_}, account_.folder); }, "Move");
    case Phase::Moving:
      if (error != 0 && lostOr("Move", reason)) return;
      if (error != 0) mailLog("bleibt markiert im Posteingang: " + reason);
      return mailDone();
    case Phase::Deleting:
      if (error != 0 && lostOr("Delete", reason)) return;
      if (error != 0) {
        mailLog("nicht gelöscht: " + reason);
        return mailDone();
      }
      // Only this mail: a plain EXPUNGE would take whatever else the player
      // marked deleted in another program.
      if (!Client.HasCapability("UIDPLUS")) return mailDone();
      phase_ = Phase::Expunging;
      return call([this] { Client.UidExpunge({uid_}); }, "Expunge");
    case Phase::Expunging:
      if (error != 0 && lostOr("Expunge", reason)) return;
      if (error != 0) mailLog("nicht gelöscht: " + reason);
      return mailDone();
    case Phase::LoggingOut:
      phase_ = Phase::Off;
      deadline_.setEnabled(false);
      if (onDone) onDone(result_);
      return;
    case Phase::Idling:
      if (rq == Rq::imapIdle) {
        if (error == 0) {  // the server idles
          if (woken_) wake();
          return;
        }
        if (!Client.Connected()) return failed("Idle: " + reason);
        log("IDLE abgelehnt: " + reason);
        return pollLater();
      }
      // The server ended the idle by itself.
      if (error != 0) return failed("Idle: " + reason);
      return beginReceipt();
    case Phase::EndingIdle:
      // The idle's start is reported after it began; a mail told of at
      // once may have ended it before that report came.
      if (rq == Rq::imapIdle) return;
      if (error != 0) return failed("Done: " + reason);
      phase_ = Phase::Nooping;
      return call([this] { Client.Noop(); }, "Noop");
    case Phase::Nooping:
      if (error != 0) return failed("Noop: " + reason);
      return beginReceipt();
  }
}

void ImapReceipt::beginReceipt() {
  if (push_) {
    if (busy && busy()) {
      // Looked at again shortly: a mail the server told of meanwhile is not
      // left for the next alive check.
      phase_ = Phase::Waiting;
      waitThen(kBusyRetry, [this] { beginReceipt(); });
      return;
    }
    setup_ = setupNow_ ? setupNow_() : ReceiptSetup{};
    result_ = {};
    journal_.load();
  }
  woken_ = false;
  stopSearch_ = false;
  endAfterMail_ = false;
  phase_ = Phase::Searching;
  status("Suche neue Züge …");
  call(
      [this] {
        Client.UidSearch({ImapArg::atom("UNKEYWORD"), ImapArg::atom(kImapKeyword), ImapArg::atom("SUBJECT"),
                          ImapArg::string(std::string(kReceiveMarker))});
      },
      "Search");
}

void ImapReceipt::nextMail() {
  std::size_t passed = 0;
  while (!stopSearch_ && !todo_.empty() && journal_.skipped(imapServerId(Client.UidValidity(), todo_.front()))) {
    todo_.erase(todo_.begin());
    ++passed;
  }
  if (passed > 0) log(std::to_string(passed) + " Mails übergangen, die schon geprüft sind");
  if (stopSearch_ || todo_.empty()) return endReceipt();
  uid_ = todo_.front();
  todo_.erase(todo_.begin());
  serverId_ = imapServerId(Client.UidValidity(), uid_);
  phase_ = Phase::Fetching;
  call([this] { Client.UidFetch({uid_}); }, "Fetch");
}

void ImapReceipt::fetched() {
  const auto& msgs = Client.Messages();
  const auto m = std::find_if(msgs.begin(), msgs.end(), [&](const net::ImapMessage& x) { return x.uid == uid_; });
  const int num = static_cast<int>(uid_);
  auto note = [&](Kind kind, std::string detail) {
    log("Mail " + std::to_string(uid_) + " bleibt auf dem Server: " + detail);
    result_.notices.push_back(ReceiptNotice{kind, num, std::move(detail)});
  };
  auto skipForGood = [&](Kind kind, std::string detail, const std::string& sender) {
    note(kind, std::move(detail));
    journal_.add(JournalEntry{JournalVerdict::Skipped, serverId_, {}, {}, sender});
  };
  if (m == msgs.end()) {
    // Another program moved or deleted it since the search.
    log("Mail " + std::to_string(uid_) + " ist nicht mehr im Posteingang");
    return nextMail();
  }
  if (std::find(m->flags.begin(), m->flags.end(), kImapKeyword) != m->flags.end()) {
    // Marked since the search: another program on this mailbox took it.
    mailLog("wurde inzwischen von einem anderen Programm genommen");
    return nextMail();
  }
  const std::string& mail = m->body;
  modSeq_ = m->modSeq;
  const HeaderVerdict v = judgeHeader(parseHeader(mail));
  switch (v.verdict) {
    case MailVerdict::Chess: break;
    case MailVerdict::UnsafeSender:
      skipForGood(Kind::UnsafeSender, v.sender, v.sender);
      return nextMail();
    default:
      // The marker elsewhere in the subject: an ordinary mail, not looked at again.
      journal_.add(JournalEntry{JournalVerdict::Skipped, serverId_, {}, {}, {}});
      return nextMail();
  }
  if (mail.size() > kMaxChessMailSize) {
    skipForGood(Kind::TooLarge, std::to_string(mail.size()), v.sender);
    return nextMail();
  }
  // An opponent of another game in the games folder is no stranger: the
  // move goes to that game's file, and the board stays.
  bool strangerTaken = false;
  if (!setup_.opponent.empty() && asciiLower(setup_.opponent) != asciiLower(v.sender) &&
      !setup_.knownOpponents.count(asciiLower(v.sender))) {
    const std::string key = strangerKey(v.sender, v.moveText, static_cast<std::int32_t>(mail.size()));
    if (setup_.declined.count(key)) {
      note(Kind::StrangerDeclined, v.sender);
      return nextMail();
    }
    // The question may take a while; it does not count against the time-out.
    const bool timed = deadline_.enabled();
    deadline_.setEnabled(false);
    const auto alive = life_.watch();
    const bool wanted = strangerWanted(dialogs_, v.sender, setup_.opponent);
    if (alive.gone() || phase_ != Phase::Fetching) return;  // stopped meanwhile
    deadline_.setEnabled(timed);
    if (!wanted) {
      note(Kind::StrangerDeclined, v.sender);
      result_.declined.push_back(key);
      return nextMail();
    }
    strangerTaken = true;
  }
  const auto alive = life_.watch();
  const MoveMailOutcome o = takeMoveMail(
      mail, v, setup_, serverId_, num, journal_, result_, [this](const std::string& l) { log(l); },
      [this, &alive](const std::string& file) {
        if (onDelivering) onDelivering(file);
        return !alive.gone() && phase_ == Phase::Fetching;
      });
  using Action = MoveMailOutcome::Action;
  switch (o.action) {
    case Action::Stopped: return;
    case Action::Leave:
    case Action::LeaveForGood: note(o.kind, o.detail); return nextMail();
    case Action::WriteFailed:
      note(o.kind, o.detail);
      stopSearch_ = true;  // the mail stays unmarked for the next try
      return nextMail();
    case Action::DoneWith: break;
    case Action::Held:
    case Action::Delivered:
      result_.senderAddress = o.senderAddress;
      result_.senderName = o.senderName;
      result_.moveText = o.moveText;
      if (!o.recipientAddress.empty()) result_.recipientAddress = o.recipientAddress;
      endAfterMail_ = true;
      if (o.action == Action::Delivered) result_.strangerTaken = strangerTaken;
      break;
  }
  if (journal_.changed() && !journal_.save()) log("Journal " + journal_.path() + ": " + journal_.note());
  // Marked first: a mail that cannot be moved is still not taken again.
  // Where the server keeps mod-sequences, only if no one changed it since
  // the fetch: a second program that marked it first files it.
  phase_ = Phase::Marking;
  call([this] { Client.UidStore({uid_}, {kImapKeyword}, true, modSeq_); }, "Store");
}

void ImapReceipt::taken() {
  if (account_.deleteTaken) {
    phase_ = Phase::Deleting;
    return call([this] { Client.UidStore({uid_}, {"\\Deleted"}); }, "Delete");
  }
  if (account_.folder.empty()) return mailDone();
  if (!folderMade_) {
    phase_ = Phase::Creating;
    return call([this] { Client.Create(account_.folder); }, "Create");
  }
  phase_ = Phase::Moving;
  call([this] { Client.UidMove({uid_}, account_.folder); }, "Move");
}

void ImapReceipt::mailDone() {
  if (endAfterMail_) stopSearch_ = true;
  nextMail();
}

void ImapReceipt::endReceipt() {
  if (journal_.changed() && !journal_.save()) log("Journal " + journal_.path() + ": " + journal_.note());
  if (result_.delivered) result_.end = ReceiptResult::End::Delivered;
  if (!push_) {
    phase_ = Phase::LoggingOut;
    return call([this] { Client.Logout(); }, "Logout");
  }
  const auto alive = life_.watch();
  // Told once: what the push finds next is a receipt of its own.
  const ReceiptResult r = std::exchange(result_, {});
  if ((r.delivered || r.end == ReceiptResult::End::Held || !r.notices.empty()) && onDone) {
    onDone(r);
    if (alive.gone() || !push_) return;
  }
  if (woken_) return beginReceipt();
  rest();
}

void ImapReceipt::rest() {
  wait_.setEnabled(false);
  if (Client.HasCapability("IDLE")) {
    phase_ = Phase::Idling;
    waitThen(AliveCheck, [this] {
      if (phase_ == Phase::Idling) wake();
    });
    status("Warte auf Züge (Push)");
    return call([this] { Client.Idle(); }, "Idle");
  }
  pollLater();
}

void ImapReceipt::pollLater() {
  phase_ = Phase::Waiting;
  waitThen(PollInterval, [this] {
    phase_ = Phase::Nooping;
    call([this] { Client.Noop(); }, "Noop");
  });
}

void ImapReceipt::waitThen(Millis d, std::function<void()> fn) {
  wait_.setEnabled(false);
  wait_.onTimer = [this, fn = std::move(fn)] {
    wait_.setEnabled(false);
    fn();
  };
  wait_.setInterval(ms(d));
  wait_.setEnabled(true);
}

void ImapReceipt::wake() {
  wait_.setEnabled(false);
  if (Client.State() != net::TImapState::imapIdling) {
    // The IDLE is not yet answered: looked at once it is.
    woken_ = true;
    return;
  }
  phase_ = Phase::EndingIdle;
  call([this] { Client.Done(); }, "Done");
}

}  // namespace pp::mailplay
