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

namespace pp::net {

// --- Error numbers --------------------------------------------------------

inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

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
  static constexpr int kSendChunkSize = 1460;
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
  int SendStr(std::string_view text) { return SendText(text); }
  // Queues without sending now; the next Send or writable notice sends it.
  void QueueForSend(const void* data, int len);
  // Bytes still waiting in the send queue.
  std::size_t BufferedByteCount() const;
  void Close();  // orderly: shut the sending direction down, then close
  void Abort();  // at once: lookup cancelled, queued bytes dropped
  std::string LocalHostName();  // at most 63 characters

  pp::EventLoop& Loop() const { return loop_; }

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

  pp::EventLoop& loop_;
  std::shared_ptr<bool> alive_;  // false once destroyed; guards re-entry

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
  bool closeReported_ = false;
  bool destroying_ = false;
  std::deque<TBuffer> sendQueue_;
  std::shared_ptr<Lookup> lookup_;
};

}  // namespace pp::net
