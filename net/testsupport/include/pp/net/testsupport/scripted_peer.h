#pragma once
// A tiny scripted TCP server on 127.0.0.1 for faults a real mail server does
// not produce: odd greetings, replies split across reads, overlong lines,
// connections that hang or drop mid-reply. It runs its script on its own
// thread against one client connection at a time; every wait is bounded, and
// the destructor stops the thread and closes every socket.
//
//   ScriptedPeer peer;
//   peer.send("421 busy\r\n").expectLine("QUIT").close();
//   peer.start();
//   ... connect a client to 127.0.0.1:peer.port() and run the loop ...
//   EXPECT_TRUE(peer.waitDone(2s));
//   EXPECT_EQ(peer.lines(), (std::vector<std::string>{"QUIT"}));

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pp::net::testsupport {

class ScriptedPeer {
 public:
  using Millis = std::chrono::milliseconds;

  // Binds and listens on 127.0.0.1 with a port the system chooses; port() is
  // known right away. `stepTimeout` bounds every wait of the script (accept,
  // expectLine, expectUntil, waitForClose).
  explicit ScriptedPeer(Millis stepTimeout = std::chrono::seconds(10));
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }

  // Script steps, run in order once start() is called. The first step waits
  // for a client to connect.
  ScriptedPeer& send(std::string bytes);
  // Sends each piece on its own, pausing between them so the client sees
  // them in separate reads.
  ScriptedPeer& sendPieces(std::vector<std::string> pieces, Millis pause = Millis(30));
  // Reads one line up to LF and records it without CR LF. When `prefix` is
  // given and the line does not start with it, a failure is recorded (the
  // script goes on).
  ScriptedPeer& expectLine(std::string prefix = {});
  // Reads until `terminator` has come (e.g. "\r\n.\r\n" after DATA) and
  // records everything read, terminator included, as one entry of lines().
  ScriptedPeer& expectUntil(std::string terminator);
  // Sends `unit` again and again, `total` bytes at most, as fast as the
  // client takes them; ends early, without a failure, when the client goes
  // away.
  ScriptedPeer& flood(std::string unit, std::size_t total);
  ScriptedPeer& pause(Millis d);
  // Waits for the client to close its end (bytes read meanwhile are kept in
  // received()).
  ScriptedPeer& waitForClose();
  // Closes the connection normally (FIN).
  ScriptedPeer& close();
  // Closes with SO_LINGER 0, so the client sees a reset.
  ScriptedPeer& reset();
  // Keeps the connection open and never answers until the peer is stopped.
  ScriptedPeer& hang();
  // Closes the current connection (if still open) and waits for the next one.
  ScriptedPeer& acceptNext();

  // Starts the thread running the script. Call once.
  void start();
  // Waits until the script has run to its end (a hang() never ends).
  bool waitDone(Millis timeout = std::chrono::seconds(10));
  bool done() const;
  // Stops the thread (ends a hang, closes sockets); the destructor calls it.
  void stop();

  // What the client sent: the recorded lines and every byte read.
  std::vector<std::string> lines() const;
  std::string received() const;
  // Mismatched prefixes, timeouts, a client that closed too early. Empty when
  // the script ran as written.
  std::vector<std::string> failures() const;
  // How many connections were accepted.
  int connections() const;

 private:
  enum class Kind { Send, SendPieces, Flood, ExpectLine, ExpectUntil, Pause, WaitClose, Close, Reset, Hang, AcceptNext };
  struct Step {
    Kind kind;
    std::vector<std::string> data;  // bytes / pieces / prefix / terminator
    Millis pause{0};
    std::size_t total = 0;
  };

  // Appends a step; refused once the script runs.
  ScriptedPeer& add(Step step);
  void run();
  bool acceptClient();
  void closeClient(bool abortive);
  // quietGone: a client that went away ends the send without a failure.
  bool sendAll(const std::string& bytes, bool quietGone = false);
  // Waits for readability of the client socket or a stop; false on timeout or stop.
  bool waitReadable(Millis timeout);
  // Reads more bytes into pending_; 0 at end of stream, -1 on error/timeout/stop.
  int readMore();
  void sleepFor(Millis d);
  void fail(std::string what);

  Millis stepTimeout_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int clientFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::vector<Step> steps_;
  std::string pending_;  // read but not yet consumed by a step
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool done_ = false;
  bool started_ = false;
  std::vector<std::string> lines_;
  std::string received_;
  std::vector<std::string> failures_;
  int connections_ = 0;
};

}  // namespace pp::net::testsupport
