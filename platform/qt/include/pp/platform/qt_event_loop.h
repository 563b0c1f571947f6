#pragma once
// The event loop on Qt's own loop: QTimer timers (which keep firing inside
// modal dialogs, since those run nested Qt loops), posted calls as queued
// invocations, and QSocketNotifier watches. An exception escaping a callback
// is handed to the error handler, never into Qt.

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pp/platform/event_loop.h"

class QTimer;
class QSocketNotifier;

namespace pp {

class QtEventLoop final : public EventLoop {
 public:
  using ErrorHandler = std::function<void(const std::string& what)>;

  QtEventLoop();
  ~QtEventLoop() override;

  // Called with the text of an exception that escaped a callback.
  void setErrorHandler(ErrorHandler h) { onError_ = std::move(h); }
  // Runs fn; an exception goes to the error handler. Widget code uses this
  // around every handler it forwards.
  void guarded(const std::function<void()>& fn) const;
  // Runs after every timer, posted call and descriptor callback, so a
  // window can redraw what the callback changed.
  void setAfterCallback(Callback fn) { after_ = std::move(fn); }

  Millis now() const override;
  void post(Callback fn) override;
  Handle startTimer(Millis interval, Callback fn) override;
  void stopTimer(Handle timer) override;
  Handle watchFd(int fd, unsigned events, IoCallback fn) override;
  void setFdEvents(Handle watch, unsigned events) override;
  void unwatchFd(Handle watch) override;
  void processEvents() override;
  std::size_t liveHandles() const override;

 private:
  struct Watch {
    int fd = -1;
    unsigned events = 0;
    std::shared_ptr<IoCallback> fn;
    std::unique_ptr<QSocketNotifier> read, write;
  };
  void fire(Handle h);
  void report(const std::string& what) const;

  QObject context_;  // lives on the GUI thread; target of posted calls
  QElapsedTimer clock_;
  Handle nextHandle_ = 1;
  std::map<Handle, QTimer*> timers_;
  std::map<Handle, Watch> watches_;
  ErrorHandler onError_;
  Callback after_;
};

}  // namespace pp
