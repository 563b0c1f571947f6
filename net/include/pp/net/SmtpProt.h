#pragma once
// Asynchronous SMTP client. Every request only starts an exchange and returns
// at once; replies arrive through the socket's events on the loop's thread
// and the end of each request is reported by one OnRequestDone, always posted
// to the loop, never raised inside the call that finished the request, so a
// handler may start the next request. TSmtpCli adds file attachments and the
// MIME multipart body.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/mail_security.h"
#include "pp/net/tls_session.h"
#include "pp/net/line_assembler.h"
#include "pp/net/mail_client_core.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::net {

class TWSocket;

// Raised when a request is refused before anything is sent; no OnRequestDone
// follows then.
class SmtpException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TSmtpState : int {
  smtpReady = 0,
  smtpDnsLookup = 1,
  smtpConnecting = 2,
  smtpConnected = 3,
  smtpInternalReady = 4,
  smtpWaitingBanner = 5,
  smtpWaitingResponse = 6,
  smtpAbort = 7,
};

enum class TSmtpAuthType : int { smtpAuthNone = 0, smtpAuthPlain = 1, smtpAuthLogin = 2, smtpAuthCramMD5 = 3 };

enum class TSmtpContentType : int { smtpHTML = 0, smtpPlainText = 1 };

// The numbers are what OnRequestDone passes as RqType.
enum class TSmtpRequest : int {
  smtpConnect = 0,
  smtpHelo = 1,
  smtpMailFrom = 2,
  smtpVrfy = 3,
  smtpRcptTo = 4,
  smtpData = 5,
  smtpQuit = 6,
  smtpRset = 7,
  smtpOpen = 8,
  smtpMail = 9,
  smtpEhlo = 10,
  smtpAuth = 11,
  smtpStartTls = 12,
};

// --- Pieces of the wire format, usable on their own ---------------------------

// The number at the start of a reply line. `valid` is false when the line
// does not begin (after blanks) with digits or the number is no reply code
// (0 or above 999); `continuation` marks a "250-" line of a multi-line reply.
struct SmtpReplyCode {
  int code = 0;
  bool continuation = false;
  bool valid = false;
};
SmtpReplyCode SmtpParseReplyCode(std::string_view line);

// The Date line's text for a local time: "Tue, 8 Dec 2026 20:51:11 +0100",
// English names whatever the locale. `utcOffsetSeconds` is how far local time
// is ahead of UTC; no value (zone unknown) and 0 both print "-0000".
std::string SmtpDateText(const std::tm& local, std::optional<long> utcOffsetSeconds);
// The same for a moment, in the process's local time zone.
std::string SmtpDateText(std::time_t when);

// The multipart boundary for a local time: "= Multipart Boundary " and
// month, day, two-digit year, hour, minute, two digits each.
std::string SmtpMultipartBoundary(const std::tm& local);
std::string SmtpMultipartBoundary(std::time_t when);

// A value that goes into one command or one header line: every run of CR
// and LF characters becomes one blank, so a value can never start a new
// command or header line.
std::string SmtpOneLine(std::string_view value);

// The argument of MAIL FROM: and RCPT TO:: the address alone, in "<" ">".
// Of "Name <a@b>" only what the angle brackets hold, of "a@b(Name)" the
// address without its comment; brackets inside a comment or a quoted name
// are the name's, never the address.
std::string SmtpPathArgument(std::string_view name);

// A header value as it goes on the wire: one line, and every run of words
// that is not ASCII as RFC 2047 encoded words in `charset` (see
// SmtpEncodeText), so "a@b(Jürgen)" keeps its address readable.
std::string SmtpHeaderText(std::string_view utf8, std::string_view charset);

// A line of text in quoted-printable (RFC 2045), already in its charset's
// bytes: the pieces of at most 76 characters, all but the last ending in
// the soft break "=".
std::vector<std::string> SmtpQuotedPrintable(std::string_view bytes);

// What HELO and EHLO name: the machine's host name when it is a fully
// qualified name, else the address literal of the connection's local end
// ("[127.0.0.1]", "[IPv6:::1]").
std::string SmtpGreetingName(std::string_view hostName, std::string_view localAddress);

// One message line as it goes on the wire, CR LF included: a leading "." is
// doubled, and line breaks inside the text make separate (each stuffed)
// lines, so no text can end the message early.
std::string SmtpDataLine(std::string_view line);

// AUTH payloads, base64 without line breaks.
std::string SmtpAuthPlainPayload(std::string_view username, std::string_view password);
// The answer to a CRAM-MD5 challenge given as the base64 text after "334 ".
std::string SmtpCramMd5Answer(std::string_view challengeBase64, std::string_view username,
                              std::string_view password);

// The bytes of a text for a part declared with `charset`: Windows-1252 for
// the Latin-1 family ("iso-8859-1", "latin1", "windows-1252", ...), the
// UTF-8 text unchanged for anything else.
std::string SmtpEncodeText(std::string_view utf8, std::string_view charset);

// --- The client -----------------------------------------------------------------

class TCustomSmtpClient;
using TSmtpDisplay = std::function<void(TCustomSmtpClient& sender, const std::string& msg)>;
using TSmtpGetData =
    std::function<void(TCustomSmtpClient& sender, int lineNum, std::string& msgLine, int maxLen, bool& more)>;
using TSmtpHeaderLine = std::function<void(TCustomSmtpClient& sender, std::string& msg, int size)>;
using TSmtpProcessHeader = std::function<void(TCustomSmtpClient& sender, std::vector<std::string>& hdrLines)>;
using TSmtpRequestDone = std::function<void(TCustomSmtpClient& sender, TSmtpRequest rqType, std::uint16_t error)>;
using TSmtpSessionEvent = std::function<void(TCustomSmtpClient& sender, std::uint16_t error)>;

class TCustomSmtpClient : public MailClientCore {
 public:
  // Receive buffer and line buffer sizes.
  static constexpr std::size_t kReceiveBufferSize = 4096;
  static constexpr int kLineBufferSize = 1024;
  static constexpr int kMaxMessageLine = kLineBufferSize - 1;
  // Message bytes handed to the socket per turn of the loop.
  static constexpr std::size_t kDataBatchBytes = 64 * 1024;
  // Extensions kept from an EHLO reply; a server offers a dozen or so, and
  // one that goes on for ever must not fill the memory.
  static constexpr std::size_t kMaxEhloKeywords = 100;

  explicit TCustomSmtpClient(EventLoop& loop);
  virtual ~TCustomSmtpClient();
  TCustomSmtpClient(const TCustomSmtpClient&) = delete;
  TCustomSmtpClient& operator=(const TCustomSmtpClient&) = delete;

  // Settings, read and written freely, besides the shared ones (Host, Port
  // "smtp", LocalAddr, Security, TlsOptions, Tag, InactivityTimeout). The
  // command of Security is STARTTLS, after EHLO; nothing but EHLO, STARTTLS
  // and QUIT goes out in the clear. A request also runs out of time when its
  // message does not leave.
  // HELO/EHLO argument; empty: SmtpGreetingName of this machine, which a
  // server that checks the greeting takes.
  std::string SignOn;
  std::string Username;
  std::string Password;
  TSmtpAuthType AuthType = TSmtpAuthType::smtpAuthNone;
  std::string FromName;               // envelope sender
  std::vector<std::string> RcptName;  // envelope recipients
  std::vector<std::string> MailMessage;
  std::string HdrFrom;
  std::string HdrTo;
  std::string HdrSubject;
  std::string HdrReplyTo;
  std::string HdrReturnPath;
  std::string HdrSender;
  std::string CharSet = "iso-8859-1";
  TSmtpContentType ContentType = TSmtpContentType::smtpPlainText;
  bool OwnHeaders = false;
  // Wall-clock time for the Date line and the multipart boundary.
  std::function<std::time_t()> TimeSource = [] { return std::time(nullptr); };

  // Results, besides ErrorMessage, LastResponse and Connected.
  TSmtpState State() const { return state_; }
  // What the last EHLO reply offered ("STARTTLS", "AUTH PLAIN LOGIN", ...),
  // its first kMaxEhloKeywords lines.
  const std::vector<std::string>& EhloKeywords() const { return ehloKeywords_; }
  TWSocket& Socket() { return *socket_; }

  // Events.
  TSmtpDisplay OnDisplay;
  TSmtpDisplay OnCommand;
  TSmtpDisplay OnResponse;
  TSmtpGetData OnGetData;
  TSmtpHeaderLine OnHeaderLine;
  TSmtpProcessHeader OnProcessHeader;
  TSmtpRequestDone OnRequestDone;
  TSmtpSessionEvent OnSessionConnected;
  TSmtpSessionEvent OnSessionClosed;

  // Requests.
  virtual void Connect();
  virtual void Helo();
  virtual void Ehlo();
  virtual void Auth();
  // STARTTLS, the handshake, then EHLO again (what the first EHLO said is
  // forgotten).
  virtual void StartTls();
  virtual void Vrfy();
  virtual void MailFrom();
  // One RCPT TO per recipient; it succeeds when any recipient was taken, and
  // ErrorMessage keeps the first refusal.
  virtual void RcptTo();
  // Header, then the message lines in batches; a line that cannot be had
  // (an unreadable attachment) drops the connection instead of ending a
  // half message with ".".
  virtual void Data();
  virtual void Quit();
  virtual void Rset();
  // Drops the connection at once; a running request ends (a sequence with 426).
  virtual void Abort();
  // Connect, then HELO, or EHLO and AUTH when AuthType is set.
  virtual void Open();
  // MAIL FROM, RCPT TO for every recipient, DATA with the message.
  virtual void Mail();

 protected:
  virtual void TriggerDisplay(const std::string& msg);
  virtual void TriggerCommand(const std::string& msg);
  virtual void TriggerResponse(const std::string& msg);
  virtual void TriggerRequestDone(TSmtpRequest rqType, std::uint16_t error);
  virtual void TriggerStateChange();
  // One message line for the data pump; more := false ends the message.
  virtual void TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more);
  virtual void TriggerHeaderLine(std::string& line, int size);
  virtual void TriggerProcessHeader(std::vector<std::string>& hdrLines);
  virtual void TriggerSessionConnected(std::uint16_t error);
  virtual void TriggerSessionClosed(std::uint16_t error);
  // Sends one command; `shown` is what the log and OnCommand see.
  virtual void SendCommand(const std::string& cmd, const std::string& shown);
  // The attachment file: opened read-only as raw bytes; a read yields one
  // encoded line of up to 60 characters and whether more data follows.
  // Both throw SmtpException when the file cannot be opened or read.
  virtual void OpenAttachmentFile(const std::string& path);
  virtual bool ReadEncodedLine(std::string& line);
  virtual void CloseAttachmentFile();
  // The posted completion, handled on the loop.
  virtual void RequestDoneMessage(TSmtpRequest rqType, std::uint16_t error);

  // The readiness checks every request makes first.
  void checkReady() const;
  void checkConnected() const;
  // Takes the moment the message is composed with (Date line, boundary).
  void SampleDataTime();
  std::time_t DataTime() const { return dataTime_; }
  // Builds the header and starts the transfer; Data() overrides end here.
  void StartData();
  // Expires when the client is destroyed, which an event handler may do.
  LifeToken::Watch AliveToken() const { return life_.watch(); }

 private:
  using Continuation = void (TCustomSmtpClient::*)();
  enum Step : unsigned {
    stepConnect = 1u << 0,
    stepHelo = 1u << 1,
    stepEhlo = 1u << 2,
    stepStartTls = 1u << 3,
    stepAuth = 1u << 4,
    stepVrfy = 1u << 5,
    stepMailFrom = 1u << 6,
    stepRcptTo = 1u << 7,
    stepData = 1u << 8,
    stepQuit = 1u << 9,
  };

  void setState(TSmtpState s);
  void beginRequest(TSmtpRequest rq);
  void executeCommand(TSmtpRequest rq, const std::string& cmd, std::vector<int> okCodes,
                      Continuation next, const std::string& shown = {});
  void reportDone(std::uint16_t error);
  void postDone(TSmtpRequest rq, std::uint16_t error);
  void fail(const std::string& response, int result);
  // Ends the request at once, before anything is sent, with 500 and `response`.
  void refuse(const std::string& response);
  // With encryption chosen but not in place, a command of `rq` that may not
  // go out in the clear ends the request, saying what is not sent; true then.
  bool refuseUnencrypted(TSmtpRequest rq);
  void startSequence(TSmtpRequest rq, unsigned steps);
  void nextStep();
  void runStep(unsigned step);

  // Socket events.
  void socketLookupDone(std::uint16_t error) override;
  void socketConnected(std::uint16_t error) override;
  void socketData() override;
  void socketClosed(std::uint16_t error) override;
  void socketSent() override;
  void socketTlsDone(std::uint16_t error) override;
  void inactivityTimedOut() override;

  void handleLine(const std::string& line);
  void judgeReply(const std::string& line);
  void replyTooLong();

  // Continuations.
  void ehloDone();
  void startTlsAccepted();
  void sendEhlo(TSmtpRequest rq);
  void rcptToNext();
  void rcptToLast();
  void authLoginUser();
  void authLoginPass();
  void authCramMd5Answer();
  void dataPump();
  void messageFailed(const std::string& why);

  std::string greetingName();
  std::string rcptCommand(std::size_t index) const;

  TSmtpState state_ = TSmtpState::smtpReady;

  // A reply line that does not fit is no SMTP reply.
  LineAssembler lines_{kReceiveBufferSize, LineAssembler::Overflow::Refuse};
  std::uint64_t connection_ = 0;  // bumped when a connection ends
  int requestResult_ = 0;
  TSmtpRequest requestType_ = TSmtpRequest::smtpConnect;
  bool requestDoneFlag_ = true;
  std::vector<int> okResponses_;
  Continuation next_ = nullptr;

  bool highLevelFlag_ = false;  // a sequence runs
  unsigned currentStep_ = 0;
  int highLevelResult_ = 0;

  bool esmtpSupported_ = false;
  std::vector<std::string> ehloKeywords_;
  bool collectEhlo_ = false;
  bool sawEhloGreeting_ = false;
  std::size_t rcptIndex_ = 0;
  bool rcptAccepted_ = false;
  int closeReportError_ = 0;  // what a close we caused reports instead of 10004

  // Message transfer.
  std::vector<std::string> headerLines_;
  int headerIndex_ = -1;
  int lineNum_ = 0;
  bool moreLines_ = true;
  std::size_t mailMessageIndex_ = 0;
  int ownerLineNum_ = 0;
  bool pumpAttached_ = false;
  std::time_t dataTime_ = 0;

  std::FILE* attachment_ = nullptr;
  std::string attachmentPath_;
};

using TAttachContentType =
    std::function<void(TCustomSmtpClient& sender, int fileNumber, std::string& fileName, std::string& contentType)>;
using TAttachHeader = std::function<void(TCustomSmtpClient& sender, int fileNumber, const std::string& fileName,
                                         std::vector<std::string>& hdrLines)>;

// The SMTP client with file attachments: with at least one file the message
// becomes multipart/mixed with a 7-bit text part and one base64 part per file.
class TSmtpCli : public TCustomSmtpClient {
 public:
  using TCustomSmtpClient::TCustomSmtpClient;
  ~TSmtpCli() override;

  const std::vector<std::string>& EmailFiles() const { return emailFiles_; }
  // Trims every entry and skips empty ones; raises "File not found '<path>'"
  // at the first path that names no existing file (earlier ones are kept).
  void SetEmailFiles(const std::vector<std::string>& files);

  // Attachments whose bytes were taken earlier, by their path in the list:
  // such a part goes out with these bytes, whatever the file holds by the
  // time the message is sent (or whether it is still there).
  std::map<std::string, std::string> AttachmentBytes;

  TAttachContentType OnAttachContentType;
  TAttachHeader OnAttachHeader;

  void Data() override;

 protected:
  void TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more) override;
  void TriggerHeaderLine(std::string& line, int size) override;
  virtual void TriggerAttachContentType(int fileNumber, std::string& fileName, std::string& contentType);
  virtual void TriggerAttachHeader(int fileNumber, const std::string& fileName, std::vector<std::string>& hdrLines);
  void OpenAttachmentFile(const std::string& path) override;
  bool ReadEncodedLine(std::string& line) override;
  void CloseAttachmentFile() override;

 private:
  const std::string* heldBytes_ = nullptr;  // the open attachment, when held in AttachmentBytes
  std::size_t heldAt_ = 0;
  std::vector<std::string> emailFiles_;
  std::deque<std::string> bodyQueue_;
  std::string boundary_;
  std::size_t fileIndex_ = 0;
  bool attachmentOpen_ = false;
  bool askingOwner_ = true;
  int ownerLine_ = 0;
};

}  // namespace pp::net
