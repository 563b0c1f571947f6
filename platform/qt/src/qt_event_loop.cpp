#include "pp/platform/qt_event_loop.h"

#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>

#include "pp/platform/poll_loop.h"

namespace pp {

QtEventLoop::QtEventLoop() { clock_.start(); }

QtEventLoop::~QtEventLoop() {
  for (auto& [h, t] : timers_) {
    t->stop();
    delete t;
  }
  timers_.clear();
  watches_.clear();
}

void QtEventLoop::report(const std::string& what) const {
  if (onError_) {
    try {
      onError_(what);
    } catch (...) {
    }
  }
}

void QtEventLoop::guarded(const std::function<void()>& fn) const {
  try {
    fn();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("Unbekannter Fehler");
  }
  if (after_) {
    try {
      after_();
    } catch (...) {
    }
  }
}

Millis QtEventLoop::now() const { return Millis(clock_.elapsed()); }

void QtEventLoop::post(Callback fn) {
  auto shared = std::make_shared<Callback>(std::move(fn));
  QMetaObject::invokeMethod(
      &context_, [this, shared] { guarded(*shared); }, Qt::QueuedConnection);
}

EventLoop::Handle QtEventLoop::startTimer(Millis interval, Callback fn) {
  Handle h = nextHandle_++;
  auto* t = new QTimer(&context_);
  t->setTimerType(Qt::PreciseTimer);
  t->setInterval(static_cast<int>(interval.count()));
  auto shared = std::make_shared<Callback>(std::move(fn));
  QObject::connect(t, &QTimer::timeout, &context_, [this, shared] { guarded(*shared); });
  timers_[h] = t;
  t->start();
  return h;
}

void QtEventLoop::stopTimer(Handle timer) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  QTimer* t = it->second;
  timers_.erase(it);
  t->stop();
  QObject::disconnect(t, nullptr, nullptr, nullptr);
  t->deleteLater();  // may be inside its own timeout
}

EventLoop::Handle QtEventLoop::watchFd(int fd, unsigned events, IoCallback fn) {
  Handle h = nextHandle_++;
  Watch w;
  w.fd = fd;
  w.fn = std::make_shared<IoCallback>(std::move(fn));
  w.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  w.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  QObject::connect(w.read.get(), &QSocketNotifier::activated, &context_, [this, h] { fire(h); });
  QObject::connect(w.write.get(), &QSocketNotifier::activated, &context_, [this, h] { fire(h); });
  watches_[h] = std::move(w);
  setFdEvents(h, events);
  return h;
}

void QtEventLoop::setFdEvents(Handle watch, unsigned events) {
  auto it = watches_.find(watch);
  if (it == watches_.end()) return;
  it->second.events = events;
  // Errors and hang-ups wake the read notifier, so it stays on for kError.
  it->second.read->setEnabled(true);
  it->second.write->setEnabled((events & kWrite) != 0);
}

void QtEventLoop::fire(Handle h) {
  auto it = watches_.find(h);
  if (it == watches_.end()) return;
  // Ask the descriptor itself, so an error or hang-up is told apart from
  // data, as the poll loop reports it.
  pollfd p{it->second.fd, POLLIN | POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  const unsigned ev = ioEventsOf(p.revents, it->second.events);
  if (ev == 0) {
    // Readable data nobody asked for: stop the read notifier from spinning
    // until the owner asks for reads again.
    if (p.revents & POLLIN) it->second.read->setEnabled(false);
    return;
  }
  auto fn = it->second.fn;
  guarded([&] { (*fn)(ev); });
}

void QtEventLoop::unwatchFd(Handle watch) {
  auto it = watches_.find(watch);
  if (it == watches_.end()) return;
  it->second.read->setEnabled(false);
  it->second.write->setEnabled(false);
  // The notifier may be the sender of the signal being handled now.
  it->second.read.release()->deleteLater();
  it->second.write.release()->deleteLater();
  watches_.erase(it);
}

void QtEventLoop::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::size_t QtEventLoop::liveHandles() const { return timers_.size() + watches_.size(); }

}  // namespace pp
