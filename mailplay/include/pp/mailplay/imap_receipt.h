#pragma once
// A receipt over IMAP: the move mails of the inbox not yet marked with the
// program's keyword are searched by the subject marker, fetched by UID
// without marking them seen, judged as the POP3 receipt judges them
// (takeMoveMail), and once their files are written, marked with the keyword
// and moved into the moves folder. A mail is deleted only where the player
// chose that. The journal names an IMAP mail by the mailbox's UIDVALIDITY
// and its UID, beside its Message-ID and the game's hash.
//
// Push: the same object stays connected and idles on the inbox; a mail the
// server stores ends the idle and is taken at once. The idle is ended and a
// NOOP sent every AliveCheck (well before the 29 minutes after which a
// server may drop an idle), which also notices a network that dropped the
// connection silently. A lost connection is rebuilt after a pause that
// doubles up to BackoffMax. A server without IDLE is polled every
// PollInterval. Everything runs on the loop; no threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pp/mailplay/receipt_journal.h"
#include "pp/mailplay/receive_mail.h"
#include "pp/mailplay/receive_window.h"
#include "pp/net/ImapProt.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::mailplay {

// The keyword a taken move mail carries, as webmail shows it.
inline constexpr const char* kImapKeyword = "$PartiepostGelesen";

struct ImapAccount {
  std::string host, port;
  net::MailSecurity security = net::MailSecurity::None;
  std::string caFile;
  std::string user, password;
  std::string folder = kDefaultMoveFolder;  // empty: taken mails stay in the inbox, marked
  bool deleteTaken = false;                 // the player's choice: taken mails are deleted
};

// The account the receive window's settings name.
ImapAccount imapAccountOf(const TPOP3ExcercizerForm& form);

// The journal's server id of an IMAP mail.
std::string imapServerId(std::uint32_t uidValidity, std::uint32_t uid);

class ImapReceipt {
 public:
  ImapReceipt(EventLoop& loop, Dialogs& dialogs, ImapAccount account, std::string journalPath);
  ~ImapReceipt();
  ImapReceipt(const ImapReceipt&) = delete;
  ImapReceipt& operator=(const ImapReceipt&) = delete;

  // One receipt, from connect to LOGOUT; onDone once at its end.
  void start(const ReceiptSetup& setup);
  // Push until stop(): setupNow gives the board's state at each receipt,
  // onDone gets each receipt that found a move mail or failed.
  void startPush(std::function<ReceiptSetup()> setupNow);
  // Ends a one-shot receipt (ClosedByPlayer) or the push; no onDone follows.
  void stop();
  bool running() const { return phase_ != Phase::Off; }
  bool pushing() const { return push_; }
  bool idling() const { return phase_ == Phase::Idling; }
  const ReceiptResult& result() const { return result_; }
  const ReceiptJournal& journal() const { return journal_; }
  // Connections made so far (the first one and every rebuilt one).
  int connections() const { return connections_; }

  net::TImapCli Client;
  Millis AliveCheck{std::chrono::minutes(5)};
  Millis PollInterval{std::chrono::minutes(1)};
  Millis BackoffStart{std::chrono::seconds(2)};
  Millis BackoffMax{std::chrono::minutes(5)};

  std::function<void(const ReceiptResult&)> onDone;
  // A delivered game is in the journal, and about to be written, before its
  // mail is marked: the main window makes it the game of its next start.
  std::function<void(const std::string& gameFile)> onDelivering;
  std::function<void(const std::string&)> onLog;
  // Progress in plain words for the status line.
  std::function<void(const std::string&)> onStatus;
  // A receipt of the push is about to start: a true answer puts it off by
  // a second (a send window holds the game file meanwhile).
  std::function<bool()> busy;

 private:
  enum class Phase {
    Off,
    Opening,
    Selecting,
    Searching,
    Fetching,
    Marking,
    Creating,
    Moving,
    Deleting,
    Expunging,
    LoggingOut,
    Idling,
    EndingIdle,
    Nooping,
    Waiting,  // push: for the next poll or the next connection
  };
  void log(const std::string& line);
  void status(const std::string& text);
  void connect();
  void requestDone(net::TImapRequest rq, std::uint16_t error);
  void failed(const std::string& what);
  // The connection is gone: the receipt failed with what and reason (true).
  bool lostOr(const char* what, const std::string& reason);
  void mailLog(const std::string& text);  // a line about the mail being looked at
  void beginReceipt();
  void search();
  void nextMail();
  void fetched();
  void taken();  // marked: filed or deleted next
  void mailDone();
  void endReceipt();
  void rest();  // push: idle, or wait for the next poll
  void wake();  // push: the idle ends and a receipt runs
  void reconnectLater();
  void pollLater();  // push without IDLE: a NOOP and a search after PollInterval
  void waitThen(Millis d, std::function<void()> fn);  // once, on wait_
  void call(const std::function<void()>& rq, const char* what);

  EventLoop& loop_;
  Dialogs& dialogs_;
  ImapAccount account_;
  LifeToken life_;
  Phase phase_ = Phase::Off;
  bool push_ = false;
  std::function<ReceiptSetup()> setupNow_;
  ReceiptSetup setup_;
  ReceiptResult result_;
  ReceiptJournal journal_;
  Timer deadline_;  // a one-shot receipt's time-out
  Timer wait_;      // push: the alive check, the poll, the rebuild
  bool woken_ = false;  // the server told of a new mail while idling
  bool folderMade_ = false;
  bool endAfterMail_ = false;
  bool stopSearch_ = false;
  std::vector<std::uint32_t> todo_;
  std::uint32_t uid_ = 0;
  std::uint64_t modSeq_ = 0;  // of the fetched mail; 0 where the server keeps none
  std::string serverId_;
  Millis backoff_{0};
  int connections_ = 0;
  bool everWorked_ = false;
};

}  // namespace pp::mailplay
