#include "pp/net/mail_client_core.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "pp/net/WSocket.h"
#include "idle_guard.h"

namespace pp::net {

MailClientCore::MailClientCore(EventLoop& loop, std::string port)
    : Port(std::move(port)),
      loop_(loop),
      socket_(std::make_unique<TWSocket>(loop)),
      idle_(std::make_unique<IdleGuard>(loop, [this] { inactivityTimedOut(); })) {
  auto event = [this](auto work) {
    return [this, work](TWSocket&, std::uint16_t e) {
      const auto alive = life_.watch();
      std::exception_ptr raised;
      {
        const EventDepth::Scope scope(events_, life_);
        try {
          work(e);
        } catch (...) {
          raised = std::current_exception();
        }
      }
      // The outermost event hands on what it raised, or else what a handler
      // raised inside it.
      const std::exception_ptr kept = alive.gone() || events_.inside() ? nullptr : events_.takeKept();
      if (raised) std::rethrow_exception(raised);
      if (kept) std::rethrow_exception(kept);
    };
  };
  socket_->OnDnsLookupDone = event([this](std::uint16_t e) { socketLookupDone(e); });
  socket_->OnSessionConnected = event([this](std::uint16_t e) { socketConnected(e); });
  socket_->OnDataAvailable = event([this](std::uint16_t) { socketData(); });
  socket_->OnSessionClosed = event([this](std::uint16_t e) { socketClosed(e); });
  socket_->OnDataSent = event([this](std::uint16_t) { socketSent(); });
  socket_->OnTlsDone = event([this](std::uint16_t e) {
    if (const TlsSession* tls = socket_->Tls(); e == 0 && tls && tls->Established()) facts_.tls = tls->Facts();
    socketTlsDone(e);
  });
}

MailClientCore::~MailClientCore() {
  life_.end();  // a completion still queued is dropped
  idle_->stop();
  socket_->OnDnsLookupDone = nullptr;
  socket_->OnSessionConnected = nullptr;
  socket_->OnDataAvailable = nullptr;
  socket_->OnSessionClosed = nullptr;
  socket_->OnDataSent = nullptr;
  socket_->OnTlsDone = nullptr;
  socket_.reset();
}

void MailClientCore::postRequestDone(std::function<void()> report) {
  idle_->stop();
  loop_.post([alive = life_.watch(), report = std::move(report)] {
    if (!alive.gone()) report();
  });
}

void MailClientCore::aimSocketAtLookup() {
  socket_->SetAddr(socket_->DnsResult());
  socket_->SetProto("tcp");
  socket_->SetPort(Port);
  socket_->SetLocalAddr(LocalAddr);
}

void MailClientCore::armInactivity(Millis limit) { idle_->arm(limit); }

std::string MailClientCore::inactivityText() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle_->limit()).count();
  return "No answer from the server for " + std::to_string(seconds) + " seconds: " + WSocketErrorText(WSAETIMEDOUT);
}

std::string MailClientCore::encryptedText() const {
  const TlsFacts tls = facts_.tls.value_or(TlsFacts{});
  return "* Verbindung verschlüsselt: " + tls.version + ", " + tls.cipher + ", Zertifikat: " + tls.subject;
}

bool MailClientCore::abortForInactivity() {
  const auto alive = life_.watch();
  timingOut_ = true;
  socket_->Abort();  // a connection reports through its close
  if (alive.gone()) return false;
  timingOut_ = false;
  return true;
}

}  // namespace pp::net
