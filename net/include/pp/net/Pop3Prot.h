#pragma once
// Asynchronous POP3 client. Every operation only starts a request and returns
// at once; replies arrive through the socket's events on the loop's thread and
// the end of each request is reported by one OnRequestDone, always posted to
// the loop, never raised inside the call that finished the request. One
// request runs at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pp/net/mail_security.h"
#include "pp/net/tls_session.h"
#include "pp/net/line_assembler.h"
#include "pp/net/mail_client_core.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::net {

class TWSocket;

// Raised when an operation is refused before anything is sent; no
// OnRequestDone follows then.
class Pop3Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPop3ProtocolState { pop3Disconnected, pop3WaitingUser, pop3WaitingPass, pop3Transaction };

// The numbers are what OnRequestDone passes as RqType.
enum class TPop3Request : int {
  pop3Connect = 0,
  pop3User = 1,
  pop3Pass = 2,
  pop3RPop = 3,
  pop3Quit = 4,
  pop3Stat = 5,
  pop3List = 6,
  pop3Retr = 7,
  pop3Top = 8,
  pop3Dele = 9,
  pop3Noop = 10,
  pop3Last = 11,
  pop3RSet = 12,
  pop3Uidl = 13,
  pop3APop = 14,
  pop3Open = 15,
  pop3Stls = 16,
};

class TCustomPop3Cli;
using TPop3Display = std::function<void(TCustomPop3Cli& sender, const std::string& msg)>;
using TPop3Notify = std::function<void(TCustomPop3Cli& sender)>;
using TPop3RequestDone = std::function<void(TCustomPop3Cli& sender, TPop3Request rqType, std::uint16_t error)>;
using TPop3SessionEvent = std::function<void(TCustomPop3Cli& sender, std::uint16_t error)>;

// The reply lines of a POP3 server: a line longer than the buffer allows
// (4093 bytes) comes out in pieces of at most 4093 bytes (see LineAssembler).
class Pop3LineAssembler : public LineAssembler {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  static constexpr std::size_t kMaxLine = kBufferSize - 3;
  Pop3LineAssembler() : LineAssembler(kMaxLine, Overflow::Pieces) {}
};

// The two reply parsers. Numbers larger than a 32-bit signed value saturate.
struct Pop3TwoNumbers {
  std::int32_t first = 0;
  std::int32_t second = 0;
};
Pop3TwoNumbers Pop3ParseTwoNumbers(std::string_view line);
struct Pop3NumberAndId {
  std::int32_t number = 0;
  std::string id;
};
Pop3NumberAndId Pop3ParseNumberAndId(std::string_view line);
// The first number in the line, 0 when there is none.
std::int32_t Pop3ParseFirstNumber(std::string_view line);
// The APOP digest of the greeting's timestamp and the secret: 32 lower-case
// hexadecimal digits.
std::string Pop3ApopDigest(std::string_view timestamp, std::string_view password);
// The timestamp of a greeting: from its first "<" through the first ">"
// after it; empty when there is none.
std::string Pop3GreetingTimestamp(std::string_view greeting);

class TCustomPop3Cli : public MailClientCore {
 public:
  explicit TCustomPop3Cli(EventLoop& loop);
  virtual ~TCustomPop3Cli();
  TCustomPop3Cli(const TCustomPop3Cli&) = delete;
  TCustomPop3Cli& operator=(const TCustomPop3Cli&) = delete;

  // Settings, read and written freely, besides the shared ones (Host, Port
  // "pop3", LocalAddr, Security, TlsOptions, Tag, InactivityTimeout). The
  // command of Security is STLS, after the greeting; no login goes out
  // before the connection is encrypted.
  std::string UserName;  // sent trimmed
  std::string PassWord;  // sent trimmed by PASS and RPOP, untrimmed into the APOP digest
  std::int32_t MsgLines = 0;
  std::int32_t MsgNum = 0;  // also set from replies

  // Results, besides ErrorMessage, LastResponse and Connected.
  TPop3ProtocolState ProtocolState() const { return protocolState_; }
  std::int32_t MsgCount() const { return msgCount_; }
  std::int32_t MsgSize() const { return msgSize_; }
  const std::string& MsgUidl() const { return msgUidl_; }
  // The request machine: 0 ready, 1 looking up the host, 2 connecting,
  // 3 connected, 4 ready inside Open, 5 waiting for the greeting, 6 waiting
  // for a reply, 7 aborting.
  int State() const { return static_cast<int>(state_); }
  const TWSocket& Socket() const { return *socket_; }
  const std::string& ApopTimestamp() const { return apopTimestamp_; }

  // Events. OnDisplay gets "> " + each command line before it is sent (the
  // password of PASS and RPOP and the APOP digest shown as "********"),
  // "< " + each status line and the greeting, and the refusal texts.
  // OnResponse gets every line received, data lines included, first.
  TPop3Display OnDisplay;
  TPop3Notify OnMessageBegin;
  TPop3Notify OnMessageEnd;
  TPop3Notify OnMessageLine;
  TPop3Notify OnListBegin;
  TPop3Notify OnListEnd;
  TPop3Notify OnListLine;
  TPop3Notify OnUidlBegin;
  TPop3Notify OnUidlEnd;
  TPop3Notify OnUidlLine;
  TPop3Notify OnStateChange;
  TPop3RequestDone OnRequestDone;
  TPop3Display OnResponse;
  TPop3SessionEvent OnSessionConnected;
  TPop3SessionEvent OnSessionClosed;

  // How long a QUIT waits for its status line and the server's close before
  // the client closes the connection itself.
  static constexpr Millis kQuitTimeout{10000};

  virtual void Connect();
  virtual void Open();
  virtual void User();
  virtual void Pass();
  virtual void RPop();
  virtual void APop();
  virtual void Quit();
  virtual void Stat();
  virtual void List();
  virtual void Retr();
  virtual void Top();
  virtual void Dele();
  virtual void Noop();
  virtual void Last();
  virtual void RSet();
  virtual void Uidl();
  virtual void Abort();

 protected:
  // The posted completion, handled on the loop.
  virtual void RequestDoneMessage(TPop3Request rqType, std::uint16_t error);
  virtual void TriggerSessionConnected(std::uint16_t error);
  virtual void TriggerResponse(const std::string& msg);
  virtual void TriggerStateChange();
  virtual void TriggerRequestDone(TPop3Request rqType, std::uint16_t error);

 private:
  enum class Next { None, ReplyCheck, MultiLine };
  // The request machine's states; State() gives their numbers.
  enum class St : int {
    Ready = 0,
    DnsLookup = 1,
    Connecting = 2,
    Connected = 3,
    InternalReady = 4,
    WaitingGreeting = 5,
    WaitingReply = 6,
    Aborting = 7,
  };
  using Step = void (TCustomPop3Cli::*)();
  using Handler = TPop3Notify TCustomPop3Cli::*;

  void setState(St s);
  void display(const std::string& msg);
  [[noreturn]] void refuse(const std::string& text);
  void checkReady();
  void startCommand(TPop3Request rq, const std::string& line, const std::string& shown,
                    TPop3ProtocolState onSuccess, Step afterReply);
  void transactionCommand(TPop3Request rq, const std::string& word, const std::string& line, Step afterReply);
  void listing(TPop3Request rq, const std::string& word, Step one, Step all);
  // The running command is a login: on success it leads into the transaction.
  bool loginCommand() const {
    return protocolStateOnSuccess_ == TPop3ProtocolState::pop3Transaction &&
           protocolState_ != TPop3ProtocolState::pop3Transaction;
  }
  void reportCompletion(std::uint16_t error);
  void finishQuit(std::uint16_t error);
  void postCompletion(std::uint16_t error);
  void sequenceStep();
  void failStart(const std::exception& ex);

  void socketLookupDone(std::uint16_t error) override;
  void socketConnected(std::uint16_t error) override;
  void socketData() override;
  void socketClosed(std::uint16_t error) override;
  void socketTlsDone(std::uint16_t error) override;
  void stlsAccepted();
  void checkEncrypted();
  void quitTimedOut();
  void stopQuitTimer();
  void inactivityTimedOut() override;

  void handlePiece(const Pop3LineAssembler::Piece& piece);
  // The piece to come is the rest of a cut line of message data.
  bool dataGoesOn() const { return dataContinues_ && state_ == St::WaitingReply && next_ == Next::MultiLine; }
  void greeting(const std::string& line);
  void replyCheck(const std::string& line);
  void multiLine(const Pop3LineAssembler::Piece& piece);

  // Follow-ups after a positive status line.
  void afterStat();
  void afterListOne();
  void afterUidlOne();
  void afterLast();
  void startListAll();
  void startUidlAll();
  void startMessage();
  void startMultiLine(Handler line, Handler end, Step parser, Handler begin);
  void parseList();
  void parseUidl();

  TPop3ProtocolState protocolState_ = TPop3ProtocolState::pop3Disconnected;
  TPop3ProtocolState protocolStateOnSuccess_ = TPop3ProtocolState::pop3Disconnected;
  std::int32_t msgCount_ = 0;
  std::int32_t msgSize_ = 0;
  std::string msgUidl_;
  St state_ = St::Ready;  // changed only through setState
  TPop3Request currentRequest_ = TPop3Request::pop3Connect;
  bool reported_ = true;
  std::uint16_t requestError_ = 0;

  Pop3LineAssembler lines_;
  bool dataContinues_ = false;  // the last piece was the head of a cut data line
  Next next_ = Next::None;
  Step afterReply_ = nullptr;
  Handler lineHandler_ = nullptr;
  Handler endHandler_ = nullptr;
  Step lineParser_ = nullptr;
  std::string apopTimestamp_;

  // Open's steps, numbered in the order they run.
  static constexpr unsigned kStepConnect = 1, kStepUser = 2, kStepPass = 4;
  std::uint16_t openResult_ = 0;
  bool sequenceHook_ = false;

  // QUIT on a connection completes once its status line and the close have
  // both come, or the close came without a status line, or the guard timer ran out.
  bool quitReplied_ = false;
  std::uint16_t quitReplyError_ = 0;
  bool quitTimedOut_ = false;
  EventLoop::Handle quitTimer_ = 0;
};

// The published component.
class TPop3Cli : public TCustomPop3Cli {
 public:
  using TCustomPop3Cli::TCustomPop3Cli;
};

}  // namespace pp::net
