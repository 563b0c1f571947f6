#pragma once
// A man in the middle on 127.0.0.1 in front of a real server, for the
// attacks on STARTTLS/STLS a real server never makes itself: it passes both
// directions through and, while the connection is still in the clear,
// rewrites the server's lines that start with a rule's prefix (drop a
// capability, answer "go ahead" and smuggle more lines into the same
// packet). Once the client has asked for STARTTLS or STLS and the server's
// answer has passed, the bytes go through unchanged. One connection at a
// time; every wait is bounded, the destructor stops the thread.
//
//   TamperingRelay relay(postfixPort, {{"250-STARTTLS", ""}});
//   ... connect the client to 127.0.0.1:relay.port() ...
//   EXPECT_EQ(relay.fromClient().find("AUTH"), std::string::npos);

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pp::net::testsupport {

class TamperingRelay {
 public:
  struct Rule {
    std::string serverLinePrefix;  // a server line in the clear starting so ...
    std::string replacement;       // ... goes out as these bytes (CR LF included; "" drops it)
  };

  TamperingRelay(std::uint16_t serverPort, std::vector<Rule> rules);
  ~TamperingRelay();
  TamperingRelay(const TamperingRelay&) = delete;
  TamperingRelay& operator=(const TamperingRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Every byte the client sent, in the clear or not.
  std::string fromClient() const;
  // How many server lines a rule rewrote.
  int rewrites() const;
  // Whether the server's answer to STARTTLS/STLS has passed (everything
  // after it went through unchanged).
  bool answeredStartTls() const;
  void stop();

 private:
  void run();
  void relay(int client, int server);
  bool sendAll(int fd, const std::string& bytes);

  std::uint16_t serverPort_;
  std::vector<Rule> rules_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::string fromClient_;
  int rewrites_ = 0;
  bool answered_ = false;
};

}  // namespace pp::net::testsupport
