#pragma once
// TWSocket: the event-driven TCP client socket under the mail clients.
//
// Nothing here blocks the loop's thread on the network (apart from the name
// lookup inside Connect for a host that is not a dotted address): lookups,
// connect completion, arriving data, a drained send queue and the end of a
// connection all arrive as events from the pp::EventLoop the socket was made
// on. Socket error numbers use the classic WinSock numbering (10000 plus the
// BSD number, 11001..11004 for name lookup); POSIX errors are mapped onto it
// by meaning, so texts like " (Winsock error #10061)" read the same
// everywhere.
//
// Events raised inside the call that causes them: OnChangeState, OnSendData,
// OnDnsLookupDone for a dotted address and for a cancelled lookup, and
// OnSessionClosed inside Close, Abort and a failed send. Every other event
// comes from the loop. OnDataSent is never raised inside Send. Handlers may
// call any operation of the socket, Close and destruction included.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"
#include "pp/net/tls_session.h"

namespace pp::net {

// --- Error numbers --------------------------------------------------------

// One row per error: {constant, number, description, POSIX errno (0: none)}.
// The constants, WSocketErrorDesc and WSocketErrorFromErrno are made from it.
#define PP_WSOCKET_ERRORS(X) \
  X(WSAEINTR, 10004, "Interrupted system call", EINTR) \
  X(WSAEBADF, 10009, "Bad file number", EBADF) \
  X(WSAEACCES, 10013, "Permission denied", EACCES) \
  X(WSAEFAULT, 10014, "Bad address", EFAULT) \
  X(WSAEINVAL, 10022, "Invalid argument", EINVAL) \
  X(WSAEMFILE, 10024, "Too many open files", EMFILE) \
  X(WSAEWOULDBLOCK, 10035, "Operation would block", EWOULDBLOCK) \
  X(WSAEINPROGRESS, 10036, "Operation now in progress", EINPROGRESS) \
  X(WSAEALREADY, 10037, "Operation already in progress", EALREADY) \
  X(WSAENOTSOCK, 10038, "Socket operation on non-socket", ENOTSOCK) \
  X(WSAEDESTADDRREQ, 10039, "Destination address required", EDESTADDRREQ) \
  X(WSAEMSGSIZE, 10040, "Message too long", EMSGSIZE) \
  X(WSAEPROTOTYPE, 10041, "Protocol wrong type for socket", EPROTOTYPE) \
  X(WSAENOPROTOOPT, 10042, "Protocol not available", ENOPROTOOPT) \
  X(WSAEPROTONOSUPPORT, 10043, "Protocol not supported", EPROTONOSUPPORT) \
  X(WSAESOCKTNOSUPPORT, 10044, "Socket type not supported", ESOCKTNOSUPPORT) \
  X(WSAEOPNOTSUPP, 10045, "Operation not supported on socket", EOPNOTSUPP) \
  X(WSAEPFNOSUPPORT, 10046, "Protocol family not supported", EPFNOSUPPORT) \
  X(WSAEAFNOSUPPORT, 10047, "Address family not supported by protocol family", EAFNOSUPPORT) \
  X(WSAEADDRINUSE, 10048, "Address already in use", EADDRINUSE) \
  X(WSAEADDRNOTAVAIL, 10049, "Address not available", EADDRNOTAVAIL) \
  X(WSAENETDOWN, 10050, "Network is down", ENETDOWN) \
  X(WSAENETUNREACH, 10051, "Network is unreachable", ENETUNREACH) \
  X(WSAENETRESET, 10052, "Network dropped connection on reset", ENETRESET) \
  X(WSAECONNABORTED, 10053, "Connection aborted", ECONNABORTED) \
  X(WSAECONNRESET, 10054, "Connection reset by peer", ECONNRESET) \
  X(WSAENOBUFS, 10055, "No buffer space available", ENOBUFS) \
  X(WSAEISCONN, 10056, "Socket is already connected", EISCONN) \
  X(WSAENOTCONN, 10057, "Socket is not connected", ENOTCONN) \
  X(WSAESHUTDOWN, 10058, "Can't send after socket shutdown", ESHUTDOWN) \
  X(WSAETOOMANYREFS, 10059, "Too many references: can't splice", ETOOMANYREFS) \
  X(WSAETIMEDOUT, 10060, "Connection timed out", ETIMEDOUT) \
  X(WSAECONNREFUSED, 10061, "Connection refused", ECONNREFUSED) \
  X(WSAELOOP, 10062, "Too many levels of symbolic links", ELOOP) \
  X(WSAENAMETOOLONG, 10063, "File name too long", ENAMETOOLONG) \
  X(WSAEHOSTDOWN, 10064, "Host is down", EHOSTDOWN) \
  X(WSAEHOSTUNREACH, 10065, "No route to host", EHOSTUNREACH) \
  X(WSAENOTEMPTY, 10066, "Directory not empty", ENOTEMPTY) \
  X(WSAEPROCLIM, 10067, "Too many processes", 0) \
  X(WSAEUSERS, 10068, "Too many users", EUSERS) \
  X(WSAEDQUOT, 10069, "Disc quota exceeded", EDQUOT) \
  X(WSAESTALE, 10070, "Stale NFS file handle", ESTALE) \
  X(WSAEREMOTE, 10071, "Too many levels of remote in path", EREMOTE) \
  X(WSASYSNOTREADY, 10091, "Network sub-system is unusable", 0) \
  X(WSAVERNOTSUPPORTED, 10092, "WinSock DLL cannot support this application", 0) \
  X(WSANOTINITIALISED, 10093, "WinSock not initialized", 0) \
  X(WSAHOST_NOT_FOUND, 11001, "Host not found", 0) \
  X(WSATRY_AGAIN, 11002, "Non-authoritative host not found", 0) \
  X(WSANO_RECOVERY, 11003, "Non-recoverable error", 0) \
  X(WSANO_DATA, 11004, "No Data", 0)

inline constexpr int WSABASEERR = 10000;
#define PP_WSOCKET_ERROR_CONSTANT(name, number, text, posix) inline constexpr int name = number;
PP_WSOCKET_ERRORS(PP_WSOCKET_ERROR_CONSTANT)
#undef PP_WSOCKET_ERROR_CONSTANT

struct WSocketErrorRow {
  int number;
  const char* name;
  const char* text;
  int posixErrno;  // the POSIX error of that meaning; 0: none
};
#define PP_WSOCKET_ERROR_ROW(name, number, text, posix) {number, #name, text, posix},
inline constexpr WSocketErrorRow kWSocketErrors[] = {PP_WSOCKET_ERRORS(PP_WSOCKET_ERROR_ROW)};
#undef PP_WSOCKET_ERROR_ROW

// The English description of a socket error number ("Connection refused");
// "Not a WinSock error" for a number outside the table.
std::string WSocketErrorDesc(int error);
// The description and the number as user texts show them:
// "Connection refused (Winsock error #10061)".
std::string WSocketErrorText(int error);

// Maps a POSIX errno value onto the numbering above (ECONNREFUSED -> 10061).
int WSocketErrorFromErrno(int err);
// Maps a getaddrinfo() failure (EAI_NONAME -> 11001); for EAI_SYSTEM the
// errno value at the time of the failure is mapped instead.
int WSocketErrorFromGai(int gaiError, int errnoValue = 0);

// Raised by the socket (or handed to OnError instead, when assigned). Error()
// is the socket error number when the failure has one, otherwise 0.
class ESocketException : public std::runtime_error {
 public:
  explicit ESocketException(const std::string& msg, int error = 0)
      : std::runtime_error(msg), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// --- Types ------------------------------------------------------------------

enum TSocketState {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsConnected = 4,
  wsAccepting = 5,
  wsListening = 6,
  wsClosed = 7,
};

// Members of ComponentOptions (a bit set).
enum TWSocketOption : unsigned {
  wsoNoReceiveLoop = 1u,  // one data event per readiness notice
  wsoTcpNoDelay = 2u,     // no Nagle delay
};
using TWSocketOptions = unsigned;

enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

// One block of the send queue: bytes are appended at the write position and
// taken from the read position; once everything has been read both go back
// to 0 so the block is reused.
class TBuffer {
 public:
  // A size of 0 or less means 1514 bytes.
  explicit TBuffer(int size);

  // Appends as many bytes as still fit; returns how many.
  int Write(const void* data, int len);
  // The unread bytes.
  std::string_view Peek() const;
  // Marks n bytes as read.
  void Remove(int n);
  int Size() const { return static_cast<int>(buf_.size()); }
  int Unread() const { return wr_ - rd_; }

 private:
  std::vector<char> buf_;
  int wr_ = 0;
  int rd_ = 0;
};

// --- The socket -------------------------------------------------------------

class TWSocket {
 public:
  // One block of the send queue, and so the most one send() takes: large
  // enough that a big mail goes out in a few dozen calls, not thousands.
  static constexpr int kSendChunkSize = 64 * 1024;
  // At most about this many bytes are read per readiness notice; the rest
  // waits for the next notice, so the loop stays live however fast the
  // peer sends.
  static constexpr std::int64_t kReadBudget = 64 * 1024;

  using TErrorEvent = std::function<void(TWSocket& sender, std::uint16_t error)>;
  using TSendDataEvent = std::function<void(TWSocket& sender, int bytesSent)>;
  using TChangeStateEvent =
      std::function<void(TWSocket& sender, TSocketState oldState, TSocketState newState)>;
  using TNotifyEvent = std::function<void(TWSocket& sender)>;
  using TBgExceptionEvent =
      std::function<void(TWSocket& sender, const std::exception& e, bool& canClose)>;

  explicit TWSocket(pp::EventLoop& loop);
  // Cancels a pending lookup and closes an open socket, raising no events.
  ~TWSocket();
  TWSocket(const TWSocket&) = delete;
  TWSocket& operator=(const TWSocket&) = delete;

  // Events.
  TErrorEvent OnDnsLookupDone;     // once per lookup; 10004 when cancelled
  TErrorEvent OnSessionConnected;  // once per connect attempt
  TErrorEvent OnDataAvailable;     // while received bytes wait to be read, up to kReadBudget per notice
  TErrorEvent OnDataSent;          // the send queue has become empty
  TSendDataEvent OnSendData;       // after each transmission of bytes
  TErrorEvent OnSessionClosed;     // once per connection
  TChangeStateEvent OnChangeState;
  // The TLS handshake StartTls began has ended: 0 when the connection is
  // now encrypted; otherwise TlsReason() says why, and the connection is
  // closed right after the handler returns (no bytes go out in the clear).
  TErrorEvent OnTlsDone;
  TNotifyEvent OnError;  // when assigned, takes failures instead of an exception
  TBgExceptionEvent OnBgException;  // an event handler raised; canClose=true aborts

  // Settings. Each setter of Addr, Port, Proto, LocalAddr and LocalPort
  // raises "Cannot change <name> if not closed" unless State() is wsClosed.
  // After every close all settings are back at their defaults.
  const std::string& Addr() const { return addr_; }
  void SetAddr(const std::string& addr);  // trimmed; empty = not given
  const std::string& Port() const { return port_; }
  void SetPort(const std::string& port);  // decimal or service name; trimmed
  const std::string& Proto() const { return proto_; }
  void SetProto(const std::string& proto);  // "tcp" by default
  const std::string& LocalAddr() const { return localAddr_; }
  void SetLocalAddr(const std::string& addr);  // dotted; empty = "0.0.0.0"
  const std::string& LocalPort() const { return localPort_; }
  void SetLocalPort(const std::string& port);  // "0" = any
  TWSocketOptions ComponentOptions() const { return options_; }
  void SetComponentOptions(TWSocketOptions options) { options_ = options; }
  TSocketLingerOnOff LingerOnOff() const { return lingerOnOff_; }
  void SetLingerOnOff(TSocketLingerOnOff v) { lingerOnOff_ = v; }
  int LingerTimeout() const { return lingerTimeout_; }
  void SetLingerTimeout(int seconds) { lingerTimeout_ = seconds; }

  // Results.
  const std::string& DnsResult() const { return dnsResult_; }
  const std::vector<std::string>& DnsResultList() const { return dnsResultList_; }
  TSocketState State() const { return state_; }
  int LastError() const { return lastError_; }
  // The text of the last failure raised or handed to OnError.
  const std::string& LastErrorMessage() const { return lastErrorMessage_; }
  std::int64_t ReadCount() const { return readCount_; }
  std::string PeerAddr() const;  // dotted; "error" when not connected
  std::string PeerPort() const;  // decimal; "error" when not connected

  // Operations.
  void DnsLookup(const std::string& hostName);
  void CancelDnsLookup();
  // A socket made here that then cannot be set up (options, bind, connect)
  // is closed again, without a close event, before the failure is raised.
  void Connect();
  // Reads at most size bytes of what has arrived, without waiting. Returns
  // the count, 0 at the end of the stream, or -1 with LastError() set
  // (10035 when nothing is there).
  int Receive(void* buffer, int size);
  // Everything that has arrived so far (empty when nothing is there).
  std::string ReceiveStr();
  // Queues the bytes and starts sending; returns len, or -1 when not
  // connected (error 10057 in function "Send") or the connection broke.
  int Send(const void* data, int len);
  // Send of the text's bytes; 0 for an empty text.
  int SendText(std::string_view text);
  // Queues without sending now; the next Send or writable notice sends it.
  void QueueForSend(const void* data, int len);
  // Bytes still waiting in the send queue.
  std::size_t BufferedByteCount() const;
  // Shuts the sending direction down and closes at once: what is still
  // queued or unsent is dropped, and the peer sees a reset. What abandons a
  // request (a broken message must never look whole to the peer) uses it.
  void Close();
  void Abort();  // at once: lookup cancelled, queued bytes dropped
  // The close after a farewell (QUIT): reading and sending go on as usual
  // until the peer closes or `limit` has passed; then, and also when the
  // socket is closed or destroyed before, what is queued goes out as far as
  // it can without waiting, the sending direction is shut, what came in is
  // read, and the socket closes without a reset.
  void Shutdown(pp::Millis limit);
  bool ShuttingDown() const { return orderly_; }
  std::string LocalHostName();  // at most 63 characters
  // The numeric address of this end of the connection; empty when none.
  std::string LocalAddressText() const;

  // Encrypts the open connection from here on (at once after connect for
  // TLS from the first byte, or after STARTTLS/STLS was accepted). `host`
  // is checked against the certificate. Bytes received in the clear but not
  // yet read are dropped; no data event comes before OnTlsDone.
  void StartTls(const std::string& host, const TlsSettings& settings);
  // The session while the connection is encrypted (or being encrypted).
  const TlsSession* Tls() const { return tls_.get(); }
  bool TlsEstablished() const { return tls_ && tls_->Established(); }
  // Why the last handshake failed, in German.
  const std::string& TlsReason() const { return tlsReason_; }
  // What kind of failure that was (a certificate's or the handshake's).
  TlsFailure TlsFailureKind() const { return tlsFailure_; }

 private:
  struct Lookup;

  // Notices.
  void OnIo(std::uint64_t gen, unsigned events);
  void ConnectDone(int error);
  bool DoRead();  // true when it stopped with bytes still waiting
  int PeekState();
  int Waiting() const;
  void PeerClosed(int error);
  void DoWrite();
  void LookupDone(int error, std::vector<std::string> addrs);
  // Runs a notice, routing exceptions from handlers to OnBgException.
  void Dispatch(const std::function<void()>& notice);
  void HandleBgException(const std::exception& e);

  // Internals.
  void ChangeState(TSocketState s);
  void RaiseException(const std::string& msg, int error = 0);
  void SocketError(const std::string& function, int error);
  void InternalClose(bool shutdownFirst, int error);
  void CloseHandle();
  void AssignDefaultValue();
  bool TryToSend();  // true when the queue is empty afterwards
  void PutDataInSendBuffer(const char* data, int len);
  bool QueueEmpty() const;
  void UpdateWatch();
  void UpdateWatchFor(TSocketState s);
  void CancelLookupSilently();
  // TLS: the handshake step, decrypting into tlsIn_, encrypting tlsOut_.
  void TlsHandshakeStep();
  void TlsFill();
  bool TlsFlush();  // true when nothing waits to be encrypted afterwards

  pp::EventLoop& loop_;
  LifeToken life_;  // ends with the socket; handlers may destroy it

  std::string addr_;
  std::string port_;
  std::string proto_ = "tcp";
  std::string localAddr_ = "0.0.0.0";
  std::string localPort_ = "0";
  TWSocketOptions options_ = 0;
  TSocketLingerOnOff lingerOnOff_ = wsLingerOn;
  int lingerTimeout_ = 0;

  std::string dnsResult_;
  std::vector<std::string> dnsResultList_;
  TSocketState state_ = wsClosed;
  int lastError_ = 0;
  std::string lastErrorMessage_;
  int connectError_ = 0;  // a connect refused before it could get under way
  std::int64_t readCount_ = 0;

  int fd_ = -1;
  bool isTcp_ = true;
  std::uint64_t gen_ = 0;  // bumped per socket, so stale notices are ignored
  pp::EventLoop::Handle watch_ = 0;
  unsigned watchEvents_ = 0;
  bool readPaused_ = false;  // a data handler read nothing; Receive resumes
  void ShutdownWrite();
  bool orderly_ = false;    // Shutdown runs
  bool writeShut_ = false;  // and the sending direction is shut
  pp::EventLoop::Handle orderlyTimer_ = 0;
  bool closeReported_ = false;
  bool destroying_ = false;
  std::deque<TBuffer> sendQueue_;
  std::shared_ptr<Lookup> lookup_;

  std::unique_ptr<TlsSession> tls_;
  std::string tlsReason_;
  TlsFailure tlsFailure_ = TlsFailure::None;
  unsigned tlsWant_ = 0;     // what the handshake or a record waits for
  std::string tlsIn_;        // decrypted, not yet read
  std::string tlsOut_;       // taken from the queue, not yet encrypted
  bool tlsRetry_ = false;    // tlsOut_ must go again unchanged
  bool tlsEnded_ = false;    // the peer ended the TLS stream
  int tlsError_ = 0;         // the TLS stream broke (a socket error number)
};

}  // namespace pp::net
