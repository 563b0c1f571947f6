#pragma once
// Headless event loop on poll(2): the program's logic and the tests run on it.
// With a ManualClock the loop's "now" only moves when a test calls advance(),
// so timer-driven behaviour is tested without sleeping.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "pp/platform/event_loop.h"

namespace pp {

class ManualClock {
 public:
  Millis now() const { return now_; }
  void set(Millis t) { now_ = t; }

 private:
  Millis now_{0};
};

// What poll(2) said of a descriptor (its revents), as a loop tells it to a
// watch that asked for `wanted`: only what was asked for, kError always, and
// a hang-up also as readable to one that reads, since the end of the stream
// is read there.
unsigned ioEventsOf(short revents, unsigned wanted);

class PollLoop final : public EventLoop {
 public:
  PollLoop();                             // steady clock
  explicit PollLoop(ManualClock& clock);  // test clock
  ~PollLoop() override;

  Millis now() const override;
  void post(Callback fn) override;
  Handle startTimer(Millis interval, Callback fn) override;
  void stopTimer(Handle timer) override;
  Handle watchFd(int fd, unsigned events, IoCallback fn) override;
  void setFdEvents(Handle watch, unsigned events) override;
  void unwatchFd(Handle watch) override;
  void processEvents() override;
  std::size_t liveHandles() const override;

  // One turn: waits at most maxWait of real time for descriptors (never for
  // timers under a test clock), then runs ready descriptors, due timers and
  // posted calls. Returns whether anything ran.
  bool runOnce(Millis maxWait);
  // Turns until quit() is called.
  void run();
  void quit() { quit_ = true; }
  // Turns until pred() holds or `timeout` of real time has passed.
  bool runUntil(const std::function<bool()>& pred, Millis timeout);
  // Test clock only: moves time forward by d, firing every timer at each of
  // its due times in order, with posted calls and descriptors served between.
  void advance(Millis d);

 private:
  struct Timer {
    Millis interval;
    Millis due;
    std::shared_ptr<Callback> fn;
  };
  struct Watch {
    int fd;
    unsigned events;
    std::shared_ptr<IoCallback> fn;
  };

  bool pollFds(int timeoutMs);
  bool runDueTimers();
  bool runPosted();
  std::map<Handle, Timer>::iterator nextTimer();
  void wake();

  ManualClock* manual_ = nullptr;
  Handle nextHandle_ = 1;
  std::map<Handle, Timer> timers_;
  std::map<Handle, Watch> watches_;
  int wakeFd_ = -1;
  std::mutex postMutex_;
  std::deque<Callback> posted_;
  std::atomic<bool> quit_{false};
};

}  // namespace pp
