#pragma once
// The one event loop interface of the program. Everything runs on the loop's
// thread; only post() may be called from other threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pp {

using Millis = std::chrono::milliseconds;

// A time limit as messages name it: "60 s" (whole seconds, rounded down).
inline std::string secondsText(Millis d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

class EventLoop {
 public:
  using Callback = std::function<void()>;
  using IoCallback = std::function<void(unsigned events)>;
  using Handle = std::uint64_t;  // 0 is never a valid handle

  enum IoEvent : unsigned {
    kRead = 1u,   // data to read, or end of stream
    kWrite = 2u,  // room to write, or a pending connect finished
    kError = 4u,  // error or hang-up (always reported, never asked for)
  };

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  virtual ~EventLoop() = default;

  // Monotonic time as the loop sees it; tests may drive it by hand.
  virtual Millis now() const = 0;

  // Runs fn after the current handler returns, in posting order. Thread-safe.
  virtual void post(Callback fn) = 0;

  // A repeating timer: fn runs every interval until stopTimer. An interval of
  // zero fires on every turn of the loop.
  virtual Handle startTimer(Millis interval, Callback fn) = 0;
  virtual void stopTimer(Handle timer) = 0;

  // Readiness of a file descriptor. events is a mask of kRead and kWrite;
  // kError is always reported.
  virtual Handle watchFd(int fd, unsigned events, IoCallback fn) = 0;
  virtual void setFdEvents(Handle watch, unsigned events) = 0;
  virtual void unwatchFd(Handle watch) = 0;

  // Lets pending posted calls, due timers and ready descriptors run without
  // waiting (the "let pending messages run" call).
  virtual void processEvents() = 0;

  // Timers and descriptor watches still registered; tests end at zero.
  virtual std::size_t liveHandles() const = 0;
};

}  // namespace pp
