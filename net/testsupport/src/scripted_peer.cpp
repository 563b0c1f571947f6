#include "pp/net/testsupport/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pp::net::testsupport {
namespace {

std::runtime_error sysError(const char* what) { return std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

int pollMillis(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ScriptedPeer::ScriptedPeer(Millis stepTimeout) : stepTimeout_(stepTimeout) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw sysError("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    auto err = sysError("cannot listen on 127.0.0.1");
    ::close(listenFd_);
    throw err;
  }
  port_ = ntohs(addr.sin_port);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    auto err = sysError("pipe");
    ::close(listenFd_);
    throw err;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
}

ScriptedPeer::~ScriptedPeer() {
  stop();
  if (clientFd_ >= 0) ::close(clientFd_);
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

namespace {
void requireNotStarted(bool started) {
  if (started) throw std::logic_error("ScriptedPeer: steps must be added before start()");
}
}  // namespace

ScriptedPeer& ScriptedPeer::add(Step step) {
  requireNotStarted(started_);
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::send(std::string bytes) { return add({Kind::Send, {std::move(bytes)}, {}}); }
ScriptedPeer& ScriptedPeer::sendPieces(std::vector<std::string> pieces, Millis pauseBetween) {
  return add({Kind::SendPieces, std::move(pieces), pauseBetween});
}
ScriptedPeer& ScriptedPeer::flood(std::string unit, std::size_t total) {
  if (unit.empty()) throw std::invalid_argument("ScriptedPeer::flood: empty unit");
  return add({Kind::Flood, {std::move(unit)}, {}, total});
}
ScriptedPeer& ScriptedPeer::expectLine(std::string prefix) { return add({Kind::ExpectLine, {std::move(prefix)}, {}}); }
ScriptedPeer& ScriptedPeer::expectUntil(std::string terminator) {
  if (terminator.empty()) throw std::invalid_argument("ScriptedPeer::expectUntil: empty terminator");
  return add({Kind::ExpectUntil, {std::move(terminator)}, {}});
}
ScriptedPeer& ScriptedPeer::pause(Millis d) { return add({Kind::Pause, {}, d}); }
ScriptedPeer& ScriptedPeer::waitForClose() { return add({Kind::WaitClose, {}, {}}); }
ScriptedPeer& ScriptedPeer::close() { return add({Kind::Close, {}, {}}); }
ScriptedPeer& ScriptedPeer::reset() { return add({Kind::Reset, {}, {}}); }
ScriptedPeer& ScriptedPeer::hang() { return add({Kind::Hang, {}, {}}); }
ScriptedPeer& ScriptedPeer::acceptNext() { return add({Kind::AcceptNext, {}, {}}); }

void ScriptedPeer::start() {
  requireNotStarted(started_);
  started_ = true;
  thread_ = std::thread([this] { run(); });
}

bool ScriptedPeer::waitDone(Millis timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return done_; });
}

bool ScriptedPeer::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void ScriptedPeer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  char c = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite_, &c, 1);
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedPeer::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
std::string ScriptedPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}
std::vector<std::string> ScriptedPeer::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}
int ScriptedPeer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void ScriptedPeer::fail(std::string what) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(what));
}

void ScriptedPeer::run() {
  bool ok = acceptClient();
  for (std::size_t i = 0; ok && i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    switch (step.kind) {
      case Kind::Send:
        ok = sendAll(step.data[0]);
        break;
      case Kind::SendPieces:
        for (std::size_t p = 0; ok && p < step.data.size(); ++p) {
          if (p > 0) sleepFor(step.pause);
          ok = sendAll(step.data[p]);
        }
        break;
      case Kind::Flood: {
        std::string block;
        while (block.size() < 64 * 1024) block += step.data[0];
        for (std::size_t sent = 0; sent < step.total && clientFd_ >= 0;) {
          const std::size_t n = std::min(block.size(), step.total - sent);
          if (!sendAll(block.substr(0, n), true)) break;
          sent += n;
        }
        break;
      }
      case Kind::ExpectLine: {
        std::size_t lf = std::string::npos;
        while (ok && (lf = pending_.find('\n')) == std::string::npos) {
          int n = readMore();
          if (n <= 0) {
            fail(n == 0 ? "client closed while a line was expected" : "no line from the client in time");
            ok = false;
          }
        }
        if (!ok) break;
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string& prefix = step.data[0];
        if (line.compare(0, prefix.size(), prefix) != 0)
          fail("expected a line starting with \"" + prefix + "\", got \"" + line + "\"");
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        break;
      }
      case Kind::ExpectUntil: {
        const std::string& term = step.data[0];
        std::size_t at = std::string::npos;
        while (ok && (at = pending_.find(term)) == std::string::npos) {
          int n = readMore();
          if (n <= 0) {
            fail(n == 0 ? "client closed before sending \"" + term + "\"" : "client did not send the terminator in time");
            ok = false;
          }
        }
        if (!ok) break;
        std::string chunk = pending_.substr(0, at + term.size());
        pending_.erase(0, at + term.size());
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(chunk));
        break;
      }
      case Kind::Pause:
        sleepFor(step.pause);
        break;
      case Kind::WaitClose:
        for (;;) {
          int n = readMore();
          if (n == 0) break;
          if (n < 0) {
            fail("client did not close in time");
            ok = false;
            break;
          }
        }
        pending_.clear();
        if (ok) closeClient(false);
        break;
      case Kind::Close:
        closeClient(false);
        break;
      case Kind::Reset:
        closeClient(true);
        break;
      case Kind::Hang:
        // Reads and keeps what the client sends, never answers; ends when the
        // client goes away or the peer is stopped.
        for (;;) {
          if (clientFd_ < 0) break;
          pollfd p[2] = {{clientFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
          if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
          }
          if (p[1].revents) {
            ok = false;  // stopped: a hang does not count as done
            break;
          }
          char buf[4096];
          ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
          if (n > 0) {
            std::lock_guard lock(mutex_);
            received_.append(buf, static_cast<std::size_t>(n));
          } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeClient(false);
            break;
          }
        }
        break;
      case Kind::AcceptNext:
        closeClient(false);
        pending_.clear();
        ok = acceptClient();
        break;
    }
  }
  closeClient(false);
  std::lock_guard lock(mutex_);
  if (!stopping_ || ok) done_ = true;
  cv_.notify_all();
}

bool ScriptedPeer::acceptClient() {
  const auto end = std::chrono::steady_clock::now() + stepTimeout_;
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int r = ::poll(p, 2, pollMillis(end));
    if (r < 0 && errno == EINTR) continue;
    if (p[1].revents) return false;
    if (r == 0) {
      fail("no client connected in time");
      return false;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      fail(std::string("accept: ") + std::strerror(errno));
      return false;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // pieces leave at once
    clientFd_ = fd;
    std::lock_guard lock(mutex_);
    ++connections_;
    return true;
  }
}

void ScriptedPeer::closeClient(bool abortive) {
  if (clientFd_ < 0) return;
  if (abortive) {
    linger l{1, 0};
    ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else {
    // Send the FIN first, then drop what is unread: closing with unread bytes
    // would otherwise turn the close into a reset.
    ::shutdown(clientFd_, SHUT_WR);
    char buf[4096];
    while (::recv(clientFd_, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(clientFd_);
  clientFd_ = -1;
}

bool ScriptedPeer::sendAll(const std::string& bytes, bool quietGone) {
  if (clientFd_ < 0) {
    fail("send after the connection was closed");
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + stepTimeout_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      if (quietGone && (errno == EPIPE || errno == ECONNRESET)) return false;
      fail(std::string("send: ") + std::strerror(errno));
      return false;
    }
    pollfd p[2] = {{clientFd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
    int r = ::poll(p, 2, pollMillis(end));
    if (p[1].revents) return false;
    if (r == 0) {
      fail("client did not take the bytes in time");
      return false;
    }
  }
  return true;
}

bool ScriptedPeer::waitReadable(Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd p[2] = {{clientFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int r = ::poll(p, 2, pollMillis(end));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return false;
    return true;
  }
}

int ScriptedPeer::readMore() {
  if (clientFd_ < 0) return 0;
  for (;;) {
    if (!waitReadable(stepTimeout_)) return -1;
    char buf[4096];
    ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
    if (n > 0) {
      pending_.append(buf, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      received_.append(buf, static_cast<std::size_t>(n));
      return static_cast<int>(n);
    }
    if (n == 0 || errno == ECONNRESET) return 0;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

void ScriptedPeer::sleepFor(Millis d) {
  pollfd p{wakeRead_, POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + d;
  while (::poll(&p, 1, pollMillis(end)) < 0 && errno == EINTR) {
  }
}

}  // namespace pp::net::testsupport
