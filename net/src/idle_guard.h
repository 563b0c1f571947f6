#pragma once
// The inactivity guard of a request: armed when the request starts, fed by
// whatever shows the server is still there, stopped once the request has
// reported. When the time runs out without a feed, it calls its owner (who
// may destroy it from there).
#include <functional>
#include <utility>

#include "pp/platform/event_loop.h"

namespace pp::net {

class IdleGuard {
 public:
  IdleGuard(EventLoop& loop, std::function<void()> timedOut) : loop_(loop), timedOut_(std::move(timedOut)) {}
  ~IdleGuard() { stop(); }
  IdleGuard(const IdleGuard&) = delete;
  IdleGuard& operator=(const IdleGuard&) = delete;

  // Starts counting from now; a limit of 0 or less never runs out.
  void arm(Millis limit) {
    limit_ = limit;
    feed();
    if (!timer_ && limit_ > Millis(0)) timer_ = loop_.startTimer(limit_, [this] { check(); });
  }
  void feed() { last_ = loop_.now(); }
  void stop() {
    if (timer_) loop_.stopTimer(timer_);
    timer_ = 0;
  }
  Millis limit() const { return limit_; }

 private:
  void check() {
    const Millis idle = loop_.now() - last_;
    stop();
    if (idle < limit_) {
      // Fed meanwhile: wait out the rest of the time from then.
      timer_ = loop_.startTimer(limit_ - idle, [this] { check(); });
      return;
    }
    timedOut_();
  }

  EventLoop& loop_;
  std::function<void()> timedOut_;
  EventLoop::Handle timer_ = 0;
  Millis limit_{0};
  Millis last_{0};
};

}  // namespace pp::net
