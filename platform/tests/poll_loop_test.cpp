#include "pp/platform/poll_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace pp {
namespace {

TEST(PollLoop, TestClockFiresEachTimerAtItsDueTimesInOrder) {
  ManualClock clock;
  PollLoop loop(clock);
  std::vector<std::pair<char, long>> fired;
  auto a = loop.startTimer(Millis(100), [&] { fired.push_back({'a', loop.now().count()}); });
  auto b = loop.startTimer(Millis(250), [&] { fired.push_back({'b', loop.now().count()}); });
  loop.advance(Millis(99));
  EXPECT_TRUE(fired.empty());
  loop.advance(Millis(401));
  std::vector<std::pair<char, long>> want{{'a', 100}, {'a', 200}, {'b', 250}, {'a', 300},
                                          {'a', 400}, {'a', 500}, {'b', 500}};
  EXPECT_EQ(fired, want);
  loop.stopTimer(a);
  loop.stopTimer(b);
  EXPECT_EQ(loop.liveHandles(), 0u);
}

TEST(PollLoop, TimerMayStopItselfAndStartAnother) {
  ManualClock clock;
  PollLoop loop(clock);
  int first = 0, second = 0;
  EventLoop::Handle h2 = 0;
  EventLoop::Handle h1 = 0;
  h1 = loop.startTimer(Millis(10), [&] {
    ++first;
    loop.stopTimer(h1);
    h2 = loop.startTimer(Millis(5), [&] { ++second; });
  });
  loop.advance(Millis(30));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 4);  // at 15, 20, 25, 30
  loop.stopTimer(h2);
  EXPECT_EQ(loop.liveHandles(), 0u);
}

TEST(PollLoop, PostedCallsRunAfterTheCurrentHandlerInOrder) {
  PollLoop loop;
  std::vector<int> order;
  loop.post([&] {
    loop.post([&] { order.push_back(3); });
    order.push_back(1);
  });
  loop.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  loop.runUntil([&] { return order.size() == 3; }, Millis(1000));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PollLoop, PostFromAnotherThreadWakesABlockedLoop) {
  PollLoop loop;
  bool got = false;
  std::thread t([&] { loop.post([&] { got = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return got; }, Millis(5000)));
  t.join();
}

TEST(PollLoop, WhatPollSaidIsToldAsTheWatchAskedForIt) {
  constexpr unsigned R = EventLoop::kRead, W = EventLoop::kWrite, E = EventLoop::kError;
  struct Case {
    short revents;
    unsigned wanted, told;
  };
  const Case cases[] = {
      {POLLIN, R, R},
      {POLLIN, W, 0},  // data nobody asked for
      {POLLOUT, R | W, W},
      {POLLOUT, R, 0},
      {POLLIN | POLLOUT, R | W, R | W},
      {POLLERR, 0, E},  // errors are told unasked
      {POLLNVAL, R, E},
      {POLLHUP, R, R | E},  // the end of the stream is read
      {POLLHUP, W, E},
      {POLLHUP | POLLIN, R | W, R | E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revents " << c.revents << ", wanted " << c.wanted);
    EXPECT_EQ(ioEventsOf(c.revents, c.wanted), c.told);
  }
}

TEST(PollLoop, ReportsDescriptorReadinessAndHangUp) {
  PollLoop loop;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::vector<unsigned> seen;
  auto w = loop.watchFd(p[0], EventLoop::kRead, [&](unsigned ev) {
    seen.push_back(ev);
    char buf[8];
    [[maybe_unused]] auto n = ::read(p[0], buf, sizeof buf);
  });
  loop.runOnce(Millis(0));
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  loop.runUntil([&] { return !seen.empty(); }, Millis(1000));
  EXPECT_EQ(seen.at(0), EventLoop::kRead);
  ::close(p[1]);
  loop.runUntil([&] { return seen.size() >= 2; }, Millis(1000));
  EXPECT_TRUE(seen.at(1) & EventLoop::kError);
  EXPECT_TRUE(seen.at(1) & EventLoop::kRead);
  loop.unwatchFd(w);
  ::close(p[0]);
  EXPECT_EQ(loop.liveHandles(), 0u);
}

}  // namespace
}  // namespace pp
