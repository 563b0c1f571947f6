#pragma once
// The receive window "POP3 Excercizer" as a model: the POP3 settings, one
// button per POP3 command, "Get All" and "&Next", the protocol log, and the
// receipt that its step timer runs (Timer1, steps 1 to 9). The Qt window
// shows it and forwards clicks; tests drive it on a PollLoop.
//
// A receipt runs each step as the reply before it arrives: 1 connect,
// 2 USER, 3 PASS, 4 STAT and one UIDL and one LIST listing, 5 the next mail
// to look at (newest first; mails the journal knows as no move are passed
// over without a request) and its header (TOP n 0, or RETR when the server
// has no TOP), 6 RETR of the move mail into memory, 7 judge it again and
// against the player's game, write its files and the journal, 8 DELE,
// 9 QUIT, whose "+OK" alone commits the deletion, and close. A mail that is
// not taken (ordinary, too large, no safe sender, no game attached, a
// stranger's the player declined) stays on the server, and the search goes
// on with the next one. Timer1 still ticks: it ends a receipt after
// kReceiptTimeout, and when a request cannot even be started.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pp/files/message_form.h"
#include "pp/mailplay/fit.h"
#include "pp/mailplay/games_index.h"
#include "pp/mailplay/mail_account.h"
#include "pp/mailplay/mail_settings.h"
#include "pp/mailplay/receipt_journal.h"
#include "pp/mailplay/receive_mail.h"
#include "pp/net/MimeDec.h"
#include "pp/net/mail_header.h"
#include "pp/net/Pop3Prot.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::mailplay {

inline constexpr const char* kReceiveIniName = "MAILRCV.INI";
// The receiving account's protocol (settings key "Protocol"; a file
// without it is POP3). Over IMAP, taken move mails are filed in a folder
// (kDefaultMoveFolder; empty: they stay in the inbox, marked), or deleted
// where the player chose that.
enum class ReceiveProtocol { Pop3, Imap };
inline constexpr Millis kReceiptTimeout{60000};
// The log keeps at most this much; later lines are dropped with one note.
inline constexpr std::size_t kMaxLogLines = 20000;
inline constexpr std::size_t kMaxLogBytes = 4u << 20;

// Why a mail was left on the server, or what went wrong with it.
struct ReceiptNotice {
  enum class Kind {
    UnsafeSender,      // the sender cannot name a file
    TooLarge,          // a move mail over kMaxChessMailSize
    NoGameAttachment,  // a move mail without "*.kvz"
    BrokenGameFile,    // its attachment is no game file
    SeveralGames,      // more than one "*.kvz"; the first was taken
    StrangerDeclined,  // from another address than the opponent's; the player said no
    FetchFailed,       // RETR of the move mail failed
    WriteFailed,       // a file could not be written
    DeleteFailed,      // DELE failed: the move comes again next time
    AlreadyLoaded,     // the same game from the same sender was loaded before: deleted, not loaded again
    HeaderChanged,     // the mail fetched is not the one whose header was judged: not taken
  };
  Kind kind;
  int msgNum = 0;
  std::string detail;  // the address, the size or the error text
};

struct ReceiptResult {
  // Held: a move mail whose game does not continue the player's (an older
  // one that was not received before, or one that diverges) was kept beside
  // the player's game as keptFileName, and waits for the player's yes. Its
  // mail is deleted once that file and the journal's entry are on disk: left
  // there, it would stand before every later receipt.
  enum class End { NoMoveMail, Delivered, Held, Failed, TimedOut, ClosedByPlayer };
  End end = End::NoMoveMail;
  bool delivered = false;  // a move mail was decoded into "<sender>.kvz" in this receipt
  std::string senderAddress, senderName, recipientAddress, moveText;
  std::string gameFileName;  // "<sender>.kvz" when delivered
  std::string failure;       // the request and the error for Failed
  std::vector<ReceiptNotice> notices;
  std::vector<std::string> declined;  // strangerKey of each mail declined in this receipt
  std::string loadedKey;              // what tells the delivered game when it comes again
  // How the move mail's game (delivered or held) fits the player's game.
  std::optional<Fit> fit;
  std::string keptFileName;  // Held: the received game's file beside the player's
  // The game the move mail belongs to: its id (empty for a mail without
  // one) and whether its file was new in this receipt.
  std::string gameId;
  bool newGame = false;
  // The player was asked about the sender, not the board's opponent, and
  // said the game should be loaded.
  bool strangerTaken = false;
};

// What the receipt needs to know of the main window.
struct ReceiptSetup {
  std::string ownAddress;  // IchAdresse
  // The address of the opponent of a game in progress; empty when there is
  // none. A move mail from another address is loaded only after a yes.
  std::string opponent;
  bool automatic = false;  // automatic receipt: the window stays hidden
  // The board judges moves ("Züge überprüfen"): a game with a move the rules
  // refuse is not taken.
  bool checkMoves = true;
  // Move mails from strangers the player declined before (strangerKey):
  // they are left on the server without asking again.
  std::set<std::string> declined;
  // Games loaded before (ReceiptResult::loadedKey). A copy the server kept
  // (its deletion refused or never committed) would take the player's
  // replies since off the board.
  std::set<std::string> loaded;
  // The board's move lines in playing order while the board holds a game
  // with `opponent`: the player's game with that sender. For any other
  // sender the player's game is the one in "<sender>.kvz".
  std::vector<std::string> boardGame;
  // The bare name of the file the board's game is kept in; empty: the
  // board's game is the sender's "<sender>.kvz". A mail of another game with
  // the same opponent is judged against its own file, not the board.
  std::string boardFile;
  // The opponents of the games in the games folder, in lower case: a move
  // of theirs goes to its game without the question about strangers.
  std::set<std::string> knownOpponents;
  // The receipt journal's file; empty: kReceiptJournalName beside the
  // settings file.
  std::string journalPath;
};

// The steps of a receipt, the values of `Step`.
enum class ReceiptStep : int {
  None = 0,
  Connect = 1,
  User = 2,
  Pass = 3,
  Stat = 4,     // STAT, then the UIDL and LIST listings
  Inspect = 5,  // the next mail's header
  Fetch = 6,    // RETR of the move mail
  Store = 7,    // judge, write, journal
  Delete = 8,
  Quit = 9,
};
const char* receiptStepName(ReceiptStep s);

// The values of `GetAllState`.
enum class GetAllPhase : int { Stat = 0, Uidl = 1, Retr = 2 };

// What tells one stranger's move mail from another: sender, move and size.
std::string strangerKey(const std::string& sender, const std::string& moveText, std::int32_t size);

class TPOP3ExcercizerForm {
 public:
  // readNow false: the settings and the keyring are left for the first
  // FormCreate the owner calls (the start-up window, read when it is used).
  TPOP3ExcercizerForm(EventLoop& loop, Dialogs& dialogs, std::string iniPath, bool readNow = true);
  ~TPOP3ExcercizerForm();
  TPOP3ExcercizerForm(const TPOP3ExcercizerForm&) = delete;
  TPOP3ExcercizerForm& operator=(const TPOP3ExcercizerForm&) = delete;

  std::string Caption = "POP3 Excercizer";
  bool Visible = false;
  bool Minimized = false;

  Edit HostEdit, PortEdit, UserNameEdit, PassWordEdit;
  // "keine", "STARTTLS" (STLS), "SSL/TLS" (settings key "Security").
  ComboBox Verschluesselung = securityBox();
  // "POP3" or "IMAP" (settings key "Protocol").
  ComboBox Protokoll{{"POP3", "IMAP"}, "POP3"};
  std::string MoveFolder = kDefaultMoveFolder;
  bool DeleteTaken = false;
  ReceiveProtocol protocol() const { return Protokoll.text == "IMAP" ? ReceiveProtocol::Imap : ReceiveProtocol::Pop3; }
  // Provider presets: choosing one fills host, port and security.
  ComboBox Anbieter;
  // An extra trusted CA file (settings key "CAFile"); empty: the system's only.
  std::string CaFile;
  Button VerbindungTesten{"Verbindung testen"};
  Edit MsgNumEdit{"1"}, MsgLinesEdit{"0"};
  Label InfoLabel;
  files::Memo DisplayMemo;
  Button ConnectButton{"&Connect"}, OpenButton{"Open"}, UserButton{"&User"}, PassButton{"&Pass"},
      ApopButton{"Apop"}, RpopButton{"Rpop"}, StatButton{"&Stat"}, ListAllButton{"List All"}, ListButton{"List"},
      UidlButton{"Uidl"}, RetrButton{"&Retr"}, TopButton{"Top"}, DeleteButton{"Delete"}, NoopButton{"Noop"},
      LastButton{"Last"}, ResetButton{"Reset"}, QuitButton{"&Quit"}, GetAllButton{"Get All"},
      NextButton{"&Next"};

  net::TPop3Cli POP3Client;
  Timer Timer1;

  // --- receipt fields -----------------------------------------------------
  int Step = 0;  // a ReceiptStep, changed by setStep alone
  bool StepReady = false;
  std::int32_t SizeLimit = static_cast<std::int32_t>(kMaxChessMailSize);
  std::string ReceiveMarker{kReceiveMarker};
  std::string SenderAddress, SenderName, RecipientAddress, MoveText, MailFileName;
  int GetAllState = 0;  // a GetAllPhase, changed by setGetAllState alone

  // --- wiring ---------------------------------------------------------------
  // The main window's status line Label14.
  std::function<void(const std::string&)> onStatus;
  // The window shown (not modally) when a request reports an error.
  TPOP3ExcercizerForm* StartupWindow = nullptr;
  // The message window "&Next" fills.
  files::TMessageForm* MessageForm = nullptr;
  // After the window has closed.
  std::function<void()> onClosed;
  // A delivered game is about to be written (it is in the journal): the main
  // window makes its file the game of its next start first, so a crash from
  // here on cannot put the move out of sight. A crash before the file is
  // written fetches the mail again, as a game that continues that file.
  std::function<void(const std::string& gameFile)> onDelivering;
  // Every line the log gets, also those a later receipt step clears again.
  std::function<void(const std::string&)> onLog;
  // Something shown changed outside a handler the window forwarded.
  std::function<void()> onChange;

  // Creation reads "MAILRCV.INI" into the four edits; closing writes them.
  void FormCreate();
  void FormCloseQuery();
  const std::string& iniPath() const { return iniPath_; }
  void Show();
  void Hide() { Visible = false; }
  // Closes the window as its close box does: the settings are written, a
  // running receipt ends (ClosedByPlayer unless it had ended), onClosed runs.
  void Close();

  // --- buttons ------------------------------------------------------------
  void ConnectButtonClick();
  void OpenButtonClick();
  void UserButtonClick();
  void PassButtonClick();
  void ApopButtonClick();
  void RpopButtonClick();
  void StatButtonClick();
  void ListAllButtonClick();
  void ListButtonClick();
  void UidlButtonClick();
  void RetrButtonClick();
  void TopButtonClick();
  void DeleteButtonClick();
  void NoopButtonClick();
  void LastButtonClick();
  void ResetButtonClick();
  void QuitButtonClick();
  void GetAllButtonClick();
  void NextButtonClick();
  void VerschluesselungChange();
  // The port follows the protocol as it follows the security choice.
  void ProtokollChange();
  void AnbieterChange();
  // Connects, encrypts, logs in and quits, fetching and deleting nothing;
  // InfoLabel gets one line of what worked and what failed.
  void VerbindungTestenClick();
  bool testing() const { return testing_; }

  // --- receipt ------------------------------------------------------------
  // Steps 3 and 4 of a receipt: prepares the fields and starts Timer1. The
  // caller asked for user name and password before.
  void startReceipt(const ReceiptSetup& setup);
  void Timer1Timer();
  ReceiptStep step() const { return static_cast<ReceiptStep>(Step); }
  const ReceiptJournal& journal() const { return journal_; }
  bool receiptRunning() const { return receipt_ && !receiptEnded_; }
  // A request of the client has not reported yet.
  bool requestRunning() const;
  const ReceiptResult& result() const { return result_; }

 private:
  using Request = void (net::TCustomPop3Cli::*)();
  // Starts the request with the window's settings; what refused it, if
  // anything did.
  std::optional<std::string> ExecCmd(const std::string& name, Request rq);
  void bindWindowHandlers();
  void log(const std::string& line);
  void status(const std::string& text);
  void requestDone(net::TPop3Request rq, std::uint16_t error);
  void messageLine();
  std::string account() const;
  void testDone(net::TPop3Request rq, std::uint16_t error);

  // Receipt.
  void setStep(ReceiptStep s);
  void setGetAllState(GetAllPhase p);
  // The next step, when the last one's reply has come.
  void advance();
  void advanceSoon();
  void receiptReplied(net::TPop3Request rq, std::uint16_t error);
  void listed();
  void inspectNext();
  void skipForGood(ReceiptNotice::Kind kind, std::string detail);
  void deleteAndGoOn(ReceiptStep after);
  void saveJournal();
  int strangerTaken_ = -1;  // the listed mail the player said yes to
  void startHeaderFetch();
  void headerFetched(std::uint16_t error);
  void judgeListed();
  void fetchMoveMail();
  void moveMailFetched(std::uint16_t error);
  void storeMoveMail();
  void notice(ReceiptNotice::Kind kind, std::string detail);
  void endReceipt(ReceiptResult::End end, const std::string& failure = {});

  // Get All.
  void getAllStep(std::uint16_t error);

  EventLoop& loop_;
  Dialogs& dialogs_;
  std::string iniPath_;
  LifeToken life_;
  bool logFull_ = false;
  std::size_t logBytes_ = 0;

  // Receipt state.
  enum class Fetch { None, Header, Whole };
  bool receipt_ = false;
  bool receiptEnded_ = false;
  bool closed_ = false;
  ReceiptSetup setup_;
  ReceiptResult result_;
  Millis startedAt_{0};
  Fetch fetch_ = Fetch::None;
  bool topMissing_ = false;  // the server refused TOP: headers come by RETR
  std::int32_t listedNum_ = 0;
  std::int32_t listedSize_ = 0;
  std::string listedUidl_;
  struct Listed {
    std::int32_t num = 0, size = 0;
    std::string uidl;
  };
  enum class Listing { None, Stat, Uidl, List };
  Listing listing_ = Listing::None;
  std::vector<Listed> listedMails_;  // newest first
  std::size_t nextListed_ = 0;
  ReceiptStep afterDelete_ = ReceiptStep::Quit;
  bool deleted_ = false;  // a DELE was taken in this session
  ReceiptJournal journal_;
  HeaderCollector header_;
  HeaderVerdict verdict_;
  std::string mail_;       // the move mail as fetched
  bool mailOverflow_ = false;
  std::string firstError_;  // the first request that completed with an error
  bool testing_ = false;

  // Get All.
  std::string msgPath_;
  std::string getAllName_;
  std::string getAllBytes_;
  bool getAllOverflow_ = false;
};

}  // namespace pp::mailplay
