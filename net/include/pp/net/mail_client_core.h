#pragma once
// What both mail clients are built on: the settings and results they share,
// the socket they own and its wiring, the lifetime token and event depth
// their handlers are guarded by, the inactivity guard, the posted end of a
// request, and the steps a sequence (Open, Mail) still has to run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pp/net/mail_security.h"
#include "pp/net/tls_session.h"

#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"

namespace pp::net {

class TWSocket;
class IdleGuard;

// The steps still to run, taken lowest bit first: a client numbers its steps
// in the order they run.
class StepSet {
 public:
  void set(unsigned steps) { pending_ = steps; }
  void add(unsigned steps) { pending_ |= steps; }
  void clear() { pending_ = 0; }
  bool empty() const { return pending_ == 0; }
  bool has(unsigned step) const { return (pending_ & step) != 0; }
  unsigned take() {
    const unsigned step = pending_ & (~pending_ + 1);
    pending_ &= ~step;
    return step;
  }

 private:
  unsigned pending_ = 0;
};

// What the last connection came to, for a caller that judges it (a
// connection test): kept after the connection ends, cleared when the next
// one starts.
struct MailConnectionFacts {
  bool greeted = false;           // the server's greeting came, and was positive
  std::optional<TlsFacts> tls;    // the connection was encrypted, so
  bool loginSent = false;         // the password (or its digest) went out
  bool loginAccepted = false;     // and the server took it
};

class MailClientCore {
 public:
  MailClientCore(const MailClientCore&) = delete;
  MailClientCore& operator=(const MailClientCore&) = delete;

  // Settings, read and written freely.
  std::string Host;
  std::string LocalAddr = "0.0.0.0";
  std::string Port;  // each client starts with its protocol's service name
  // None, the protocol's STARTTLS command, or TLS from the first byte. With
  // either of the last two a client sends nothing it must not send in the
  // clear before the connection is encrypted; a server that refuses the
  // command or a failed handshake ends the request.
  MailSecurity Security = MailSecurity::None;
  TlsSettings TlsOptions;
  int Tag = 0;
  // How long a request may go without a line from the server before it
  // ends with 10060; 0: no limit.
  Millis InactivityTimeout{60000};
  // After QUIT the connection closes in order (socket Shutdown): the server
  // gets QUIT whole and no reset, and has this long to close its end. Longer
  // than a client's own guard for the QUIT, which so decides first.
  static constexpr Millis kQuitCloseLimit{15000};

  // Results.
  const std::string& ErrorMessage() const { return errorMessage_; }
  const std::string& LastResponse() const { return lastResponse_; }
  bool Connected() const { return connected_; }
  const MailConnectionFacts& Facts() const { return facts_; }

 protected:
  MailClientCore(EventLoop& loop, std::string port);
  // Unhooks the socket before it goes, so none of its events reaches the
  // client being torn down.
  virtual ~MailClientCore();

  // The socket's events, each run inside the client's event depth: what a
  // handler raises inside one goes on once the client's own work for the
  // event is done.
  virtual void socketLookupDone(std::uint16_t error) = 0;
  virtual void socketConnected(std::uint16_t error) = 0;
  virtual void socketData() = 0;
  virtual void socketClosed(std::uint16_t error) = 0;
  virtual void socketSent() {}
  virtual void socketTlsDone(std::uint16_t error) = 0;
  // The inactivity guard ran out.
  virtual void inactivityTimedOut() = 0;

  // Ends the request: the guard stops, and `report` runs from the loop,
  // never inside the call that ended the request, unless the client has
  // gone by then.
  void postRequestDone(std::function<void()> report);
  // After the name lookup: the socket goes to the address found, over TCP
  // to Port, from LocalAddr.
  void aimSocketAtLookup();
  // Starts the inactivity guard for a request, from now.
  void armInactivity(Millis limit);
  // What a request that ran out of time says (after "-ERR " or "500 ").
  std::string inactivityText() const;
  // What both clients show once the connection is encrypted, from facts_.tls.
  std::string encryptedText() const;
  // Drops the connection for the guard; false when a handler destroyed the
  // client meanwhile. The socket's events see timingOut_ while it runs.
  bool abortForInactivity();

  EventLoop& loop_;
  std::unique_ptr<TWSocket> socket_;
  LifeToken life_;
  // Inside a socket event, where an exception would be dropped by the
  // socket layer and a request would then never report.
  EventDepth events_;
  std::unique_ptr<IdleGuard> idle_;
  StepSet steps_;
  bool timingOut_ = false;
  // Set by the client as its connection goes; the TLS facts by the core.
  MailConnectionFacts facts_;
  std::string errorMessage_;
  std::string lastResponse_;
  bool connected_ = false;
};

}  // namespace pp::net
