#include "pp/net/WSocket.h"

#include "pp/platform/text.h"
#include "pp/platform/secret_memory.h"
#include "wsocket_resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pp::net {

using namespace wsock;

// --- TBuffer ---------------------------------------------------------------

TBuffer::TBuffer(int size) : buf_(static_cast<std::size_t>(size > 0 ? size : 1514)) {}

int TBuffer::Write(const void* data, int len) {
  const int n = std::min(len, Size() - wr_);
  if (n <= 0) return 0;
  std::memcpy(buf_.data() + wr_, data, static_cast<std::size_t>(n));
  wr_ += n;
  return n;
}

std::string_view TBuffer::Peek() const {
  return std::string_view(buf_.data() + rd_, static_cast<std::size_t>(wr_ - rd_));
}

void TBuffer::Remove(int n) {
  rd_ += std::clamp(n, 0, wr_ - rd_);
  if (rd_ == wr_) {
    // What went out (a password among it) does not stay in the block.
    secureZero(buf_.data(), static_cast<std::size_t>(wr_));
    rd_ = wr_ = 0;
  }
}

// --- Name lookup on a worker thread ------------------------------------------

// Shared by the socket and the worker. The worker posts its answer only while
// `loop` is set; the socket clears it (and `owner`) when it cancels or goes
// away, so a late answer touches neither.
struct TWSocket::Lookup {
  std::mutex mutex;
  pp::EventLoop* loop = nullptr;  // guarded by mutex
  TWSocket* owner = nullptr;      // loop thread only
};

// --- TWSocket ---------------------------------------------------------------

TWSocket::TWSocket(pp::EventLoop& loop) : loop_(loop) {}

TWSocket::~TWSocket() {
  destroying_ = true;
  life_.end();
  CancelLookupSilently();
  if (fd_ >= 0) CloseHandle();
  state_ = wsClosed;
}

void TWSocket::ChangeState(TSocketState s) {
  if (s == state_) return;
  const TSocketState old = state_;
  state_ = s;
  if (OnChangeState && !destroying_) OnChangeState(*this, old, s);
}

void TWSocket::RaiseException(const std::string& msg, int error) {
  lastErrorMessage_ = msg;
  if (OnError) {
    OnError(*this);
    return;
  }
  throw ESocketException(msg, error);
}

void TWSocket::SocketError(const std::string& function, int error) {
  lastError_ = error;
  if (error == WSAECONNRESET || error == WSAENOTCONN) {
    const auto alive = life_.watch();
    InternalClose(false, error);
    if (alive.gone()) return;
  }
  RaiseException("Error " + std::to_string(error) + " in function " + function + "\r\n" +
                     WSocketErrorDesc(error),
                 error);
}

// --- Settings -------------------------------------------------------------------

void TWSocket::SetAddr(const std::string& addr) {
  if (state_ != wsClosed) return RaiseException("Cannot change Addr if not closed");
  addr_ = trimmed(addr);
}

void TWSocket::SetPort(const std::string& port) {
  if (state_ != wsClosed) return RaiseException("Cannot change Port if not closed");
  port_ = trimmed(port);
}

void TWSocket::SetProto(const std::string& proto) {
  if (state_ != wsClosed) return RaiseException("Cannot change Proto if not closed");
  proto_ = trimmed(proto);
}

void TWSocket::SetLocalAddr(const std::string& addr) {
  if (state_ != wsClosed) return RaiseException("Cannot change LocalAddr if not closed");
  std::string a = trimmed(addr);
  if (a.empty()) a = "0.0.0.0";
  in_addr ia{};
  if (!ParseDotted(a, ia)) return RaiseException("SetLocalAddr(): Invalid IP address");
  localAddr_ = a;
}

void TWSocket::SetLocalPort(const std::string& port) {
  if (state_ != wsClosed) return RaiseException("Cannot change LocalPort if not closed");
  localPort_ = trimmed(port);
}

void TWSocket::AssignDefaultValue() {
  addr_.clear();
  port_.clear();
  proto_ = "tcp";
  localAddr_ = "0.0.0.0";
  localPort_ = "0";
  options_ = 0;
  lingerOnOff_ = wsLingerOn;
  lingerTimeout_ = 0;
}

std::string TWSocket::PeerAddr() const {
  if (state_ != wsConnected || fd_ < 0) return "error";
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "error";
  return Dotted(sa.sin_addr);
}

std::string TWSocket::PeerPort() const {
  if (state_ != wsConnected || fd_ < 0) return "error";
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "error";
  return std::to_string(ntohs(sa.sin_port));
}

std::string TWSocket::LocalAddressText() const {
  if (fd_ < 0) return {};
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
  char buf[INET6_ADDRSTRLEN] = {};
  const void* addr = sa.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr)
                                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&sa)->sin_addr);
  if (!::inet_ntop(sa.ss_family, addr, buf, sizeof buf)) return {};
  return buf;
}

std::string TWSocket::LocalHostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    lastError_ = WSocketErrorFromErrno(errno);
    RaiseException("Winsock.GetHostName failed", lastError_);
    return {};
  }
  std::string name(buf);
  if (name.size() > 63) name.resize(63);
  return name;
}

// --- Name lookup ----------------------------------------------------------------

void TWSocket::CancelLookupSilently() {
  if (!lookup_) return;
  {
    std::lock_guard lock(lookup_->mutex);
    lookup_->loop = nullptr;
  }
  lookup_->owner = nullptr;
  lookup_.reset();
}

void TWSocket::CancelDnsLookup() {
  if (!lookup_) return;
  CancelLookupSilently();
  if (!destroying_ && OnDnsLookupDone) OnDnsLookupDone(*this, WSAEINTR);
}

void TWSocket::DnsLookup(const std::string& hostName) {
  const auto alive = life_.watch();
  if (hostName.empty()) {
    RaiseException("DNS lookup: invalid host name.", WSAEINVAL);
    // OnError took it: the lookup still ends.
    if (!alive.gone() && OnDnsLookupDone) OnDnsLookupDone(*this, WSAEINVAL);
    return;
  }
  CancelDnsLookup();
  if (alive.gone()) return;
  dnsResult_.clear();
  dnsResultList_.clear();

  in_addr ia{};
  if (ParseDotted(hostName, ia)) {
    dnsResult_ = Dotted(ia);
    dnsResultList_.push_back(dnsResult_);
    if (OnDnsLookupDone) OnDnsLookupDone(*this, 0);
    return;
  }

  auto job = std::make_shared<Lookup>();
  job->loop = &loop_;
  job->owner = this;
  try {
    std::thread([job, host = hostName] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
      int err = rc ? WSocketErrorFromGai(rc, errno) : 0;
      std::vector<std::string> addrs;
      for (const addrinfo* ai = rc ? nullptr : res; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) continue;
        std::string a = Dotted(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
        if (std::find(addrs.begin(), addrs.end(), a) == addrs.end()) addrs.push_back(std::move(a));
      }
      if (res) ::freeaddrinfo(res);
      if (!err && addrs.empty()) err = WSANO_DATA;
      std::lock_guard lock(job->mutex);
      if (!job->loop) return;
      job->loop->post([job, err, addrs = std::move(addrs)]() mutable {
        TWSocket* s = job->owner;
        if (!s || s->lookup_ != job) return;
        s->Dispatch([s, err, &addrs] { s->LookupDone(err, std::move(addrs)); });
      });
    }).detach();
  } catch (const std::system_error& e) {
    job->owner = nullptr;
    job->loop = nullptr;
    const int code = WSocketErrorFromErrno(e.code().value());
    lastError_ = code;
    return RaiseException(hostName + ": can't start DNS lookup, error #" + std::to_string(code), code);
  }
  lookup_ = std::move(job);
}

void TWSocket::LookupDone(int error, std::vector<std::string> addrs) {
  CancelLookupSilently();
  if (error == 0) {
    dnsResultList_ = std::move(addrs);
    dnsResult_ = dnsResultList_.front();
  }
  if (OnDnsLookupDone) OnDnsLookupDone(*this, static_cast<std::uint16_t>(error));
}

// --- Connecting -------------------------------------------------------------------

void TWSocket::Connect() {
  if (fd_ >= 0 && state_ != wsClosed) return RaiseException("Connect: Socket already in use");
  if (port_.empty()) return RaiseException("Connect: No Port Specified");
  if (addr_.empty()) return RaiseException("Connect: No IP Address Specified");
  if (proto_.empty()) return RaiseException("Connect: No Protocol Specified");

  int protoNumber = 0;
  if (auto r = ResolveProto(proto_, protoNumber); !r.ok) return RaiseException("connect: " + r.message);
  // The service database wants a protocol name.
  std::string protoName = asciiLower(proto_);
  if (OnlyDigits(proto_)) protoName = protoNumber == IPPROTO_UDP ? "udp" : "tcp";
  std::uint16_t port = 0;
  if (auto r = ResolvePort(port_, protoName, port); !r.ok) return RaiseException("connect: " + r.message);
  std::uint16_t localPort = 0;
  if (auto r = ResolvePort(localPort_, protoName, localPort); !r.ok)
    return RaiseException("connect: " + r.message);
  in_addr addr{};
  if (auto r = ResolveHost(addr_, addr); !r.ok) return RaiseException("connect: " + r.message);
  in_addr localAddr{};
  ParseDotted(localAddr_, localAddr);

  sendQueue_.clear();
  const bool udp = protoNumber == IPPROTO_UDP;
  const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          protoNumber);
  if (fd < 0) return SocketError("Connect (socket)", WSocketErrorFromErrno(errno));
  fd_ = fd;
  ++gen_;
  isTcp_ = !udp;
  readCount_ = 0;
  readPaused_ = false;
  closeReported_ = false;
  connectError_ = 0;
  lastError_ = 0;
  const std::uint64_t gen = gen_;
  const auto alive = life_.watch();
  ChangeState(wsOpened);
  if (alive.gone() || gen != gen_) return;

  // A socket that cannot be set up is closed again before the failure is
  // raised, so the next Connect finds none in use; it never carried a
  // connection, so no close is reported.
  auto abandon = [&] {
    CloseHandle();
    ChangeState(wsClosed);
    return !alive.gone();
  };
  auto setOpt = [&](int level, int name, const void* value, socklen_t len, const char* what) {
    if (::setsockopt(fd_, level, name, value, len) == 0) return true;
    const int err = WSocketErrorFromErrno(errno);
    if (abandon()) SocketError(what, err);
    return false;
  };
  if (isTcp_) {
    const int on = 1;
    if (!setOpt(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on, "setsockopt(SO_REUSEADDR)")) return;
    if (options_ & wsoTcpNoDelay)
      if (!setOpt(IPPROTO_TCP, TCP_NODELAY, &on, sizeof on, "setsockopt(IPPROTO_TCP, TCP_NODELAY)"))
        return;
    if (lingerOnOff_ != wsLingerNoSet) {
      linger lg{};
      lg.l_onoff = lingerOnOff_ == wsLingerOn ? 1 : 0;
      lg.l_linger = std::max(0, lingerTimeout_);
      if (!setOpt(SOL_SOCKET, SO_LINGER, &lg, sizeof lg, "setsockopt(SO_LINGER)")) return;
    }
    if (!setOpt(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on, "setsockopt(SO_KEEPALIVE)")) return;
  }
  if (localPort != 0 || localAddr_ != "0.0.0.0") {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr = localAddr;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      const int err = WSocketErrorFromErrno(errno);
      if (!abandon()) return;
      lastError_ = err;
      return RaiseException("winsock.bind failed, error #" + std::to_string(err), err);
    }
  }

  watchEvents_ = pp::EventLoop::kRead | pp::EventLoop::kWrite;
  watch_ = loop_.watchFd(fd_, watchEvents_, [this, gen](unsigned ev) { OnIo(gen, ev); });

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = addr;
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  } while (rc != 0 && errno == EINTR);
  const int err = rc == 0 ? 0 : errno;
  if (rc == 0 || err == EINPROGRESS) {
    ChangeState(wsConnecting);
  } else if (IsConnectOutcome(err)) {
    // Refused before it got under way: report it from the loop like any
    // other connect failure.
    connectError_ = WSocketErrorFromErrno(err);
    ChangeState(wsConnecting);
    if (alive.gone() || gen != gen_) return;
    loop_.post([this, alive, gen] {
      if (alive.gone() || gen != gen_ || state_ != wsConnecting) return;
      Dispatch([this] { ConnectDone(connectError_); });
    });
  } else {
    const int error = WSocketErrorFromErrno(err);
    if (abandon()) SocketError("Connect", error);
  }
}

void TWSocket::ConnectDone(int error) {
  if (state_ == wsConnected) return;
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  if (error == 0) UpdateWatchFor(wsConnected);
  ChangeState(wsConnected);
  if (alive.gone() || gen != gen_) return;
  if (OnSessionConnected) OnSessionConnected(*this, static_cast<std::uint16_t>(error));
  if (alive.gone() || gen != gen_) return;
  if (error != 0) InternalClose(false, 0);
}

// --- Readiness ----------------------------------------------------------------------

void TWSocket::UpdateWatchFor(TSocketState s) {
  if (!watch_) return;
  unsigned ev = 0;
  if (s == wsConnecting || s == wsOpened) {
    ev = pp::EventLoop::kRead | pp::EventLoop::kWrite;
  } else if (tls_ && !tls_->Established()) {
    // The handshake waits for one thing at a time.
    ev = tlsWant_ ? tlsWant_ : pp::EventLoop::kRead;
  } else {
    if (!readPaused_) ev |= pp::EventLoop::kRead;
    if (!QueueEmpty() || (tlsWant_ & pp::EventLoop::kWrite)) ev |= pp::EventLoop::kWrite;
  }
  if (ev != watchEvents_) {
    watchEvents_ = ev;
    loop_.setFdEvents(watch_, ev);
  }
}

void TWSocket::UpdateWatch() { UpdateWatchFor(state_); }

int TWSocket::PeekState() {
  // 1: bytes waiting, 0: end of stream, -1: nothing yet, otherwise an error.
  if (tls_) {
    if (!tlsIn_.empty()) return 1;
    if (tlsError_) return tlsError_;
    return tlsEnded_ ? 0 : -1;
  }
  char c;
  for (;;) {
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    return WSocketErrorFromErrno(errno);
  }
}

void TWSocket::OnIo(std::uint64_t gen, unsigned events) {
  if (gen != gen_ || fd_ < 0) return;
  Dispatch([this, gen, events] {
    const auto alive = life_.watch();
    if (state_ == wsConnecting || state_ == wsOpened) {
      int soErr = 0;
      socklen_t len = sizeof soErr;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soErr, &len);
      int error = WSocketErrorFromErrno(soErr);
      if (error == 0 && (events & pp::EventLoop::kError)) {
        sockaddr_in sa{};
        socklen_t sl = sizeof sa;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &sl) != 0)
          error = connectError_ ? connectError_ : WSAECONNREFUSED;
      }
      ConnectDone(error);
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
      // The writable bit only told us the connect finished.
      if (!(events & (pp::EventLoop::kRead | pp::EventLoop::kError))) return;
    }
    if (state_ != wsConnected) return;
    if (tls_ && !tls_->Established()) return TlsHandshakeStep();
    if (tls_ && (events & (pp::EventLoop::kRead | pp::EventLoop::kError) ||
                 (tlsWant_ & pp::EventLoop::kWrite && events & pp::EventLoop::kWrite))) {
      TlsFill();
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
    }

    if (events & (pp::EventLoop::kRead | pp::EventLoop::kError)) {
      if (readPaused_ && (events & pp::EventLoop::kError)) {
        // Hung up while the reader holds back: deliver what waits, then end.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soErr, &len);
        return PeerClosed(WSocketErrorFromErrno(soErr));
      }
      int st = PeekState();
      if (st == 1) {
        const bool more = DoRead();
        if (alive.gone() || gen != gen_ || state_ != wsConnected || readPaused_) return;
        // With more waiting, the rest (and the end, if it has come) is for
        // the next notice, after the loop's other work.
        if (!more) st = PeekState();
      }
      if (st == 0) return PeerClosed(0);
      if (st > 1) return PeerClosed(st);
    }
    if ((events & pp::EventLoop::kWrite) && state_ == wsConnected) DoWrite();
  });
}

int TWSocket::Waiting() const {
  if (tls_) return static_cast<int>(std::min<std::size_t>(tlsIn_.size(), INT_MAX));
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

bool TWSocket::DoRead() {
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  const std::int64_t start = readCount_;
  for (;;) {
    const std::int64_t before = readCount_;
    if (OnDataAvailable) {
      bool threw = false;
      try {
        OnDataAvailable(*this, 0);
      } catch (...) {
        threw = true;  // ends the loop, nothing more
      }
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return false;
      if (readCount_ == before && Waiting() > 0) {
        // The reader left the bytes alone; wait for it to call Receive
        // rather than spin on a descriptor that stays readable.
        readPaused_ = true;
        UpdateWatch();
        return false;
      }
      if (threw) return false;
    } else {
      char buf[1024];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return false;
      readCount_ += n;
    }
    if (Waiting() <= 0) return false;
    // However fast the peer sends, timers, posted calls and the window get
    // their turn between notices.
    if (options_ & wsoNoReceiveLoop || readCount_ - start >= kReadBudget) return true;
  }
}

void TWSocket::PeerClosed(int error) {
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  // Whatever is still waiting goes to the reader first, over as many
  // notices as it takes.
  if (Waiting() > 0) {
    readPaused_ = false;
    const bool more = DoRead();
    if (alive.gone() || gen != gen_) return;
    if (more && state_ == wsConnected) return;
  }
  if (!closeReported_ && state_ != wsClosed) {
    closeReported_ = true;
    if (OnSessionClosed) OnSessionClosed(*this, static_cast<std::uint16_t>(error));
    if (alive.gone() || gen != gen_) return;
  }
  if (state_ != wsClosed || fd_ >= 0) InternalClose(false, error);
}

void TWSocket::DoWrite() {
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  const bool empty = TryToSend();
  if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
  UpdateWatch();
  if (empty && OnDataSent) OnDataSent(*this, 0);
}

void TWSocket::Dispatch(const std::function<void()>& notice) {
  const auto alive = life_.watch();
  try {
    notice();
  } catch (const std::exception& e) {
    if (!alive.gone()) HandleBgException(e);
  } catch (...) {
    if (!alive.gone()) HandleBgException(std::runtime_error("Unknown exception"));
  }
}

void TWSocket::HandleBgException(const std::exception& e) {
  const auto alive = life_.watch();
  bool canClose = true;
  if (OnBgException) {
    try {
      OnBgException(*this, e, canClose);
    } catch (...) {
      // An exception inside the exception handler is ignored.
    }
  }
  if (alive.gone() || !canClose) return;
  try {
    Abort();
  } catch (...) {
    // Nothing sensible is left to report to.
  }
}

// --- Sending ----------------------------------------------------------------------------

bool TWSocket::QueueEmpty() const {
  return tlsOut_.empty() && std::all_of(sendQueue_.begin(), sendQueue_.end(), [](const TBuffer& b) { return b.Unread() == 0; });
}

std::size_t TWSocket::BufferedByteCount() const {
  std::size_t n = tlsOut_.size();
  for (const auto& b : sendQueue_) n += static_cast<std::size_t>(b.Unread());
  return n;
}

void TWSocket::PutDataInSendBuffer(const char* data, int len) {
  while (len > 0) {
    int n = sendQueue_.empty() ? 0 : sendQueue_.back().Write(data, len);
    if (n == 0) {
      sendQueue_.emplace_back(kSendChunkSize);
      n = sendQueue_.back().Write(data, len);
    }
    data += n;
    len -= n;
  }
}

bool TWSocket::TryToSend() {
  if (tls_) return TlsFlush();
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  while (!sendQueue_.empty()) {
    TBuffer& chunk = sendQueue_.front();
    const std::string_view bytes = chunk.Peek();
    if (bytes.empty()) {
      if (sendQueue_.size() > 1) {
        sendQueue_.pop_front();
        continue;
      }
      break;
    }
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      const int err = WSocketErrorFromErrno(errno);
      lastError_ = err;
      if (err == WSAEINVAL || err == WSAENOTSOCK || err == WSAECONNABORTED || err == WSAECONNRESET ||
          err == WSAENOTCONN) {
        InternalClose(false, err);
        return false;
      }
      SocketError("TryToSend failed", err);
      return false;
    }
    chunk.Remove(static_cast<int>(n));
    if (OnSendData) {
      OnSendData(*this, static_cast<int>(n));
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return false;
    }
    if (static_cast<std::size_t>(n) < bytes.size()) return false;
  }
  return true;
}

int TWSocket::Send(const void* data, int len) {
  if (state_ != wsConnected || fd_ < 0) {
    SocketError("Send", WSAENOTCONN);
    return -1;
  }
  if (len <= 0) return 0;
  PutDataInSendBuffer(static_cast<const char*>(data), len);
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  const bool empty = TryToSend();
  if (alive.gone()) return -1;
  if (gen != gen_ || state_ != wsConnected) return -1;
  UpdateWatch();
  if (empty) {
    // Never from inside Send: the caller may send again from OnDataSent.
    loop_.post([this, alive, gen] {
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
      Dispatch([this] { DoWrite(); });
    });
  }
  return len;
}

int TWSocket::SendText(std::string_view text) {
  if (text.empty()) return 0;
  return Send(text.data(), static_cast<int>(text.size()));
}

void TWSocket::QueueForSend(const void* data, int len) {
  if (len <= 0) return;
  PutDataInSendBuffer(static_cast<const char*>(data), len);
  if (state_ == wsConnected) UpdateWatch();
}

// --- Receiving ------------------------------------------------------------------------------

int TWSocket::Receive(void* buffer, int size) {
  if (fd_ < 0) {
    lastError_ = WSAENOTSOCK;
    return -1;
  }
  if (readPaused_) {
    readPaused_ = false;
    UpdateWatch();
  }
  if (size <= 0) return 0;
  if (tls_) {
    if (tlsIn_.empty()) TlsFill();
    if (tlsIn_.empty()) {
      if (tlsEnded_ || !tls_->Established()) return 0;
      lastError_ = tlsError_ ? tlsError_ : WSAEWOULDBLOCK;
      return -1;
    }
    const std::size_t n = std::min(tlsIn_.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, tlsIn_.data(), n);
    tlsIn_.erase(0, n);
    readCount_ += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
  }
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    lastError_ = WSocketErrorFromErrno(errno);
    return -1;
  }
  readCount_ += n;
  return static_cast<int>(n);
}

std::string TWSocket::ReceiveStr() {
  std::string out;
  char buf[4096];
  for (;;) {
    const int n = Receive(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// --- Closing ----------------------------------------------------------------------------------

void TWSocket::CloseHandle() {
  if (orderlyTimer_) loop_.stopTimer(orderlyTimer_);
  orderlyTimer_ = 0;
  if (orderly_ && fd_ >= 0) {
    // What is still queued goes as far as it can without waiting.
    if (!tls_) {
      for (TBuffer& chunk : sendQueue_) {
        const std::string_view bytes = chunk.Peek();
        if (bytes.empty()) continue;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        chunk.Remove(static_cast<int>(n));
        if (static_cast<std::size_t>(n) < bytes.size()) break;
      }
    }
    ShutdownWrite();
    // Bytes left unread at the close would make the kernel answer with a
    // reset, which may cost the peer what it has not read of ours yet.
    char junk[4096];
    for (int i = 0; i < 64; ++i)
      if (::recv(fd_, junk, sizeof junk, MSG_DONTWAIT) <= 0) break;
    linger lg{};
    lg.l_onoff = 0;
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  orderly_ = false;
  writeShut_ = false;
  if (watch_) loop_.unwatchFd(watch_);
  watch_ = 0;
  watchEvents_ = 0;
  tls_.reset();
  tlsIn_.clear();
  tlsOut_.clear();
  tlsRetry_ = false;
  tlsWant_ = 0;
  tlsEnded_ = false;
  tlsError_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ++gen_;
  readPaused_ = false;
}

void TWSocket::InternalClose(bool shutdownFirst, int error) {
  if (fd_ < 0) {
    // Nothing was open: no connection to report.
    if (state_ != wsClosed) ChangeState(wsClosed);
    return;
  }
  if (shutdownFirst && state_ == wsConnected) {
    if (TlsEstablished()) tls_->Shutdown();
    ::shutdown(fd_, SHUT_WR);
  }
  CloseHandle();
  const std::uint64_t gen = gen_;
  const auto alive = life_.watch();
  ChangeState(wsClosed);
  if (alive.gone() || gen != gen_) return;
  if (!closeReported_ && !destroying_) {
    closeReported_ = true;
    if (OnSessionClosed) OnSessionClosed(*this, static_cast<std::uint16_t>(error));
    if (alive.gone() || gen != gen_) return;
  }
  // Unless a handler has already started the next connection.
  if (state_ == wsClosed) AssignDefaultValue();
}

void TWSocket::Close() {
  orderly_ = false;
  InternalClose(true, 0);
}

void TWSocket::Shutdown(pp::Millis limit) {
  if (state_ != wsConnected || fd_ < 0 || orderly_) return;
  orderly_ = true;
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  orderlyTimer_ = loop_.startTimer(limit, [this, alive, gen] {
    if (alive.gone() || gen != gen_) return;
    loop_.stopTimer(orderlyTimer_);
    orderlyTimer_ = 0;
    // The peer did not close in time: close without waiting any longer.
    Dispatch([this] { InternalClose(false, 0); });
  });
  // The sending direction stays open until the close: a server may take an
  // early end (over TLS, its close_notify) for a goodbye and never answer
  // the QUIT.
}

void TWSocket::ShutdownWrite() {
  if (writeShut_ || fd_ < 0) return;
  writeShut_ = true;
  if (TlsEstablished()) tls_->Shutdown();
  ::shutdown(fd_, SHUT_WR);
}

// --- TLS ---------------------------------------------------------------------------------------

void TWSocket::StartTls(const std::string& host, const TlsSettings& settings) {
  if (state_ != wsConnected || fd_ < 0) return SocketError("StartTls", WSAENOTCONN);
  if (tls_) return RaiseException("StartTls: the connection is already encrypted");
  // Whatever came in the clear after the reply that said go ahead cannot
  // pass for encrypted data. Bounded: from a peer that keeps sending, the
  // rest fails the handshake instead of holding the loop here.
  char junk[4096];
  for (std::int64_t dropped = 0; dropped < kReadBudget;) {
    const ssize_t n = ::recv(fd_, junk, sizeof junk, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += n;
  }
  tlsReason_.clear();
  tlsFailure_ = TlsFailure::None;
  tls_ = std::make_unique<TlsSession>(fd_, host, settings);
  tlsWant_ = pp::EventLoop::kWrite;
  readPaused_ = false;
  UpdateWatch();
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  // The first step from the loop, so that even a refusal before any byte
  // (an unreadable CA file) reports like every other.
  loop_.post([this, alive, gen] {
    if (alive.gone() || gen != gen_ || state_ != wsConnected || !tls_ || tls_->Established()) return;
    Dispatch([this] { TlsHandshakeStep(); });
  });
}

void TWSocket::TlsHandshakeStep() {
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  switch (tls_->Handshake()) {
    case TlsSession::Status::WantRead:
      tlsWant_ = pp::EventLoop::kRead;
      return UpdateWatch();
    case TlsSession::Status::WantWrite:
      tlsWant_ = pp::EventLoop::kWrite;
      return UpdateWatch();
    case TlsSession::Status::Ok:
      tlsWant_ = 0;
      UpdateWatch();
      if (OnTlsDone) OnTlsDone(*this, 0);
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
      // Bytes may have come with the handshake's last flight, and bytes
      // may wait to go out.
      loop_.post([this, alive, gen] {
        if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
        OnIo(gen, pp::EventLoop::kRead | pp::EventLoop::kWrite);
      });
      return;
    case TlsSession::Status::Closed:
    case TlsSession::Status::Failed:
      break;
  }
  tlsReason_ = tls_->Reason().empty() ? TlsFailureText(TlsFailure::Closed, {}) : tls_->Reason();
  tlsFailure_ = tls_->Failure() == TlsFailure::None ? TlsFailure::Closed : tls_->Failure();
  lastError_ = WSAECONNABORTED;
  lastErrorMessage_ = tlsReason_;
  if (OnTlsDone) OnTlsDone(*this, WSAECONNABORTED);
  if (alive.gone() || gen != gen_ || state_ == wsClosed) return;
  sendQueue_.clear();
  InternalClose(false, WSAECONNABORTED);
}

void TWSocket::TlsFill() {
  if (!tls_ || !tls_->Established() || tlsEnded_ || tlsError_) return;
  tlsWant_ &= ~static_cast<unsigned>(pp::EventLoop::kWrite);
  char buf[16 * 1024];
  std::int64_t got = 0;
  while (got < kReadBudget) {
    const TlsSession::Status st = tls_->Read(buf, sizeof buf);
    if (st == TlsSession::Status::Ok) {
      tlsIn_.append(buf, static_cast<std::size_t>(tls_->Bytes()));
      got += tls_->Bytes();
      continue;
    }
    if (st == TlsSession::Status::WantWrite) tlsWant_ |= pp::EventLoop::kWrite;
    if (st == TlsSession::Status::Closed) tlsEnded_ = true;
    if (st == TlsSession::Status::Failed) {
      tlsError_ = WSAECONNRESET;
      lastErrorMessage_ = tls_->Reason();
    }
    break;
  }
  if (tlsWant_ & pp::EventLoop::kWrite) UpdateWatch();
  // Decrypted bytes held inside the session make no readiness notice.
  if (got >= kReadBudget && tls_->Pending()) {
    const auto alive = life_.watch();
    const std::uint64_t gen = gen_;
    loop_.post([this, alive, gen] {
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return;
      OnIo(gen, pp::EventLoop::kRead);
    });
  }
}

bool TWSocket::TlsFlush() {
  if (!tls_->Established()) return QueueEmpty();
  const auto alive = life_.watch();
  const std::uint64_t gen = gen_;
  // Full records rather than one per queue block.
  constexpr std::size_t kRecord = 16 * 1024;
  for (;;) {
    // Bytes a want left in tlsOut_ go again as they were.
    while (tlsOut_.size() < kRecord && !sendQueue_.empty() && !tlsRetry_) {
      TBuffer& chunk = sendQueue_.front();
      const std::string_view bytes = chunk.Peek().substr(0, kRecord - tlsOut_.size());
      tlsOut_.append(bytes);
      chunk.Remove(static_cast<int>(bytes.size()));
      if (chunk.Unread() > 0) break;
      if (sendQueue_.size() == 1) break;
      sendQueue_.pop_front();
    }
    if (tlsOut_.empty()) return true;
    // Partial writes are off: the session takes all of tlsOut_ or, after a
    // want, is called again with the same bytes.
    const TlsSession::Status st = tls_->Write(tlsOut_.data(), static_cast<int>(tlsOut_.size()));
    tlsRetry_ = st == TlsSession::Status::WantRead || st == TlsSession::Status::WantWrite;
    if (tlsRetry_) return false;
    if (st != TlsSession::Status::Ok) {
      lastError_ = WSAECONNRESET;
      lastErrorMessage_ = tls_->Reason();
      InternalClose(false, WSAECONNRESET);
      return false;
    }
    const int n = static_cast<int>(tlsOut_.size());
    tlsOut_.clear();
    if (OnSendData) {
      OnSendData(*this, n);
      if (alive.gone() || gen != gen_ || state_ != wsConnected) return false;
    }
  }
}

void TWSocket::Abort() {
  const auto alive = life_.watch();
  CancelDnsLookup();
  if (alive.gone()) return;
  sendQueue_.clear();
  orderly_ = false;
  if (fd_ >= 0 && isTcp_ && state_ == wsConnected) {
    linger lg{};
    lg.l_onoff = 0;
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  InternalClose(false, 0);
}

}  // namespace pp::net
