#include "pp/net/testsupport/tampering_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace pp::net::testsupport {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

std::string upperTrimmed(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != '\r' && c != '\n' && c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The last line of a reply: "220 ..." for SMTP, any "+OK"/"-ERR" for POP3.
bool finalReplyLine(const std::string& line) {
  if (!line.empty() && (line[0] == '+' || line[0] == '-')) return true;
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ';
}

}  // namespace

TamperingRelay::TamperingRelay(std::uint16_t serverPort, std::vector<Rule> rules)
    : serverPort_(serverPort), rules_(std::move(rules)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = loopback(0);
  socklen_t len = sizeof sa;
  int pipeFds[2];
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
      ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error("TamperingRelay: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(sa.sin_port);
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  thread_ = std::thread([this] { run(); });
}

TamperingRelay::~TamperingRelay() {
  stop();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void TamperingRelay::stop() {
  if (!thread_.joinable()) return;
  const char c = 1;
  (void)!::write(wakeWrite_, &c, 1);
  thread_.join();
}

std::string TamperingRelay::fromClient() const {
  std::lock_guard lock(mutex_);
  return fromClient_;
}

int TamperingRelay::rewrites() const {
  std::lock_guard lock(mutex_);
  return rewrites_;
}

bool TamperingRelay::answeredStartTls() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

void TamperingRelay::run() {
  // A bounded life: a test that forgets to stop its relay does not keep it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, 2, 100);
    if (r < 0 && errno == EINTR) continue;
    if (p[1].revents) return;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = loopback(serverPort_);
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) relay(client, server);
    if (server >= 0) ::close(server);
    ::close(client);
  }
}

bool TamperingRelay::sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void TamperingRelay::relay(int client, int server) {
  std::string serverPart;  // a server line in the clear not yet complete
  std::string clientPart;  // the same for the client
  bool asked = false;      // the client asked for STARTTLS/STLS
  bool raw = false;        // from here on bytes pass unchanged
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, 3, 100);
    if (r < 0 && errno == EINTR) continue;
    if (p[2].revents) return;
    if (r <= 0) continue;
    char buf[16384];
    if (p[0].revents) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      const std::string bytes(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex_);
        fromClient_ += bytes;
      }
      if (!raw && !asked) {
        clientPart += bytes;
        for (std::size_t nl; !asked && (nl = clientPart.find('\n')) != std::string::npos;) {
          const std::string word = upperTrimmed(clientPart.substr(0, nl));
          asked = word == "STARTTLS" || word == "STLS";
          clientPart.erase(0, nl + 1);
        }
      }
      if (!sendAll(server, bytes)) return;
    }
    if (p[1].revents) {
      const ssize_t n = ::recv(server, buf, sizeof buf, 0);
      if (n <= 0) return;
      if (raw) {
        if (!sendAll(client, std::string(buf, static_cast<std::size_t>(n)))) return;
        continue;
      }
      serverPart.append(buf, static_cast<std::size_t>(n));
      // Everything rewritten from this read goes out in one send, so smuggled
      // lines reach the client in the same packet as the line they follow.
      std::string out;
      for (std::size_t nl; !raw && (nl = serverPart.find('\n')) != std::string::npos;) {
        const std::string line = serverPart.substr(0, nl + 1);
        serverPart.erase(0, nl + 1);
        bool rewritten = false;
        for (const Rule& rule : rules_) {
          if (line.rfind(rule.serverLinePrefix, 0) != 0) continue;
          out += rule.replacement;
          rewritten = true;
          std::lock_guard lock(mutex_);
          ++rewrites_;
          break;
        }
        if (!rewritten) out += line;
        if (asked && finalReplyLine(line)) {
          raw = true;
          std::lock_guard lock(mutex_);
          answered_ = true;
        }
      }
      if (raw) {
        out += serverPart;
        serverPart.clear();
      }
      if (!out.empty() && !sendAll(client, out)) return;
    }
  }
}

}  // namespace pp::net::testsupport
