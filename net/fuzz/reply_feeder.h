#pragma once
// The server end of the reply fuzzers: a loopback listener whose one
// connection answers each command line from the client with the next
// segment of the fuzz input (segments are separated by the byte 0x1E; the
// first is the greeting). When the segments run out it closes, so every
// input ends by itself. Runs on the client's own loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/poll_loop.h"

namespace pp::net::fuzz {

class ReplyFeeder {
 public:
  static constexpr char kSeparator = '\x1e';

  explicit ReplyFeeder(PollLoop& loop) : loop_(loop) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("reply feeder: cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    acceptWatch_ = loop_.watchFd(listen_, EventLoop::kRead, [this](unsigned) { accept(); });
  }
  ~ReplyFeeder() {
    closeConnection();
    loop_.unwatchFd(acceptWatch_);
    ::close(listen_);
  }
  ReplyFeeder(const ReplyFeeder&) = delete;
  ReplyFeeder& operator=(const ReplyFeeder&) = delete;

  std::uint16_t port() const { return port_; }

  // The segments for the next connection.
  void load(std::string_view input) {
    segments_.clear();
    next_ = 0;
    std::size_t at = 0;
    for (;;) {
      const std::size_t sep = input.find(kSeparator, at);
      segments_.emplace_back(input.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
      if (sep == std::string_view::npos) break;
      at = sep + 1;
    }
  }
  bool open() const { return fd_ >= 0; }
  // Nothing moves: the client waits for more than the last segment gave.
  // Sends the next one (or closes); false once there is nothing left to do.
  bool kick() {
    if (fd_ < 0) return false;
    sendNext();
    return true;
  }
  void closeConnection() {
    if (fd_ < 0) return;
    loop_.unwatchFd(watch_);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  void accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (fd_ >= 0) {
      ::close(fd);  // one connection at a time
      return;
    }
    fd_ = fd;
    watch_ = loop_.watchFd(fd_, EventLoop::kRead, [this](unsigned) { commands(); });
    sendNext();
  }
  void commands() {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return closeConnection();
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\n') sendNext();
  }
  void sendNext() {
    if (fd_ < 0) return;
    if (next_ >= segments_.size()) return closeConnection();
    const std::string& s = segments_[next_++];
    // Loopback takes a fuzz input whole; what it does not take is dropped.
    if (!s.empty()) [[maybe_unused]] auto sent = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  PollLoop& loop_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  EventLoop::Handle acceptWatch_ = 0;
  int fd_ = -1;
  EventLoop::Handle watch_ = 0;
  std::vector<std::string> segments_;
  std::size_t next_ = 0;
};

}  // namespace pp::net::fuzz
