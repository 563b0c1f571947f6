#include "pp/platform/poll_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace pp {

namespace {
Millis steadyNow() {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}
}  // namespace

unsigned ioEventsOf(short revents, unsigned wanted) {
  unsigned ev = 0;
  if (revents & POLLIN) ev |= EventLoop::kRead;
  if (revents & POLLOUT) ev |= EventLoop::kWrite;
  if (revents & (POLLERR | POLLNVAL)) ev |= EventLoop::kError;
  if (revents & POLLHUP) ev |= EventLoop::kError | (wanted & EventLoop::kRead);
  return ev & (wanted | EventLoop::kError);
}

PollLoop::PollLoop() {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PollLoop::PollLoop(ManualClock& clock) : PollLoop() { manual_ = &clock; }

PollLoop::~PollLoop() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

Millis PollLoop::now() const { return manual_ ? manual_->now() : steadyNow(); }

void PollLoop::post(Callback fn) {
  {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(fn));
  }
  wake();
}

void PollLoop::wake() {
  const std::uint64_t one = 1;
  // A full counter already means "wake up"; nothing else can go wrong here.
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

EventLoop::Handle PollLoop::startTimer(Millis interval, Callback fn) {
  if (interval < Millis(1)) interval = Millis(1);
  const Handle h = nextHandle_++;
  timers_.emplace(h, Timer{interval, now() + interval, std::make_shared<Callback>(std::move(fn))});
  return h;
}

void PollLoop::stopTimer(Handle timer) { timers_.erase(timer); }

EventLoop::Handle PollLoop::watchFd(int fd, unsigned events, IoCallback fn) {
  const Handle h = nextHandle_++;
  watches_.emplace(h, Watch{fd, events, std::make_shared<IoCallback>(std::move(fn))});
  return h;
}

void PollLoop::setFdEvents(Handle watch, unsigned events) {
  if (auto it = watches_.find(watch); it != watches_.end()) it->second.events = events;
}

void PollLoop::unwatchFd(Handle watch) { watches_.erase(watch); }

std::size_t PollLoop::liveHandles() const { return timers_.size() + watches_.size(); }

bool PollLoop::pollFds(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<Handle> handles;
  fds.reserve(watches_.size() + 1);
  fds.push_back({wakeFd_, POLLIN, 0});
  for (const auto& [h, w] : watches_) {
    short ev = 0;
    if (w.events & kRead) ev |= POLLIN;
    if (w.events & kWrite) ev |= POLLOUT;
    fds.push_back({w.fd, ev, 0});
    handles.push_back(h);
  }
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return false;
  if (fds[0].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
  }
  bool ran = false;
  for (std::size_t i = 1; i < fds.size(); ++i) {
    const short re = fds[i].revents;
    if (!re) continue;
    // A handler may have removed or changed this watch meanwhile.
    auto it = watches_.find(handles[i - 1]);
    if (it == watches_.end()) continue;
    const unsigned ev = ioEventsOf(re, it->second.events);
    if (!ev) continue;
    auto fn = it->second.fn;
    (*fn)(ev);
    ran = true;
  }
  return ran;
}

std::map<EventLoop::Handle, PollLoop::Timer>::iterator PollLoop::nextTimer() {
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (best == timers_.end() || it->second.due < best->second.due) best = it;
  return best;
}

bool PollLoop::runDueTimers() {
  // Each timer fires at most once per turn, like a window timer.
  const Millis t = now();
  std::vector<Handle> due;
  for (const auto& [h, tm] : timers_)
    if (tm.due <= t) due.push_back(h);
  for (Handle h : due) {
    auto it = timers_.find(h);
    if (it == timers_.end() || it->second.due > t) continue;
    Timer& tm = it->second;
    tm.due += tm.interval;
    if (tm.due <= t) tm.due = t + tm.interval;
    auto fn = tm.fn;
    (*fn)();
  }
  return !due.empty();
}

bool PollLoop::runPosted() {
  std::deque<Callback> batch;
  {
    std::lock_guard lock(postMutex_);
    batch.swap(posted_);
  }
  for (auto& fn : batch) fn();
  return !batch.empty();
}

bool PollLoop::runOnce(Millis maxWait) {
  int timeout = static_cast<int>(maxWait.count());
  {
    std::lock_guard lock(postMutex_);
    if (!posted_.empty()) timeout = 0;
  }
  if (!manual_ && timeout > 0) {
    if (auto it = nextTimer(); it != timers_.end()) {
      const auto left = (it->second.due - now()).count();
      if (left < timeout) timeout = left < 0 ? 0 : static_cast<int>(left);
    }
  }
  bool ran = pollFds(timeout);
  ran |= runDueTimers();
  ran |= runPosted();
  return ran;
}

void PollLoop::processEvents() {
  pollFds(0);
  runDueTimers();
  runPosted();
}

void PollLoop::run() {
  quit_ = false;
  while (!quit_) runOnce(Millis(1000));
}

bool PollLoop::runUntil(const std::function<bool()>& pred, Millis timeout) {
  const Millis end = steadyNow() + timeout;
  while (!pred()) {
    const Millis left = end - steadyNow();
    if (left <= Millis(0)) return pred();
    runOnce(std::min(left, Millis(50)));
  }
  return true;
}

void PollLoop::advance(Millis d) {
  if (!manual_) throw std::logic_error("PollLoop::advance needs a ManualClock");
  const Millis target = manual_->now() + d;
  processEvents();
  for (;;) {
    auto it = nextTimer();
    if (it == timers_.end() || it->second.due > target) break;
    manual_->set(it->second.due);
    processEvents();
  }
  manual_->set(target);
  processEvents();
}

}  // namespace pp
