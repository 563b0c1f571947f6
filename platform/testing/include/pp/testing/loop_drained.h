#pragma once
// Whether a test left its loop empty: a receipt or a send that has ended
// keeps no socket watch and no timer behind.

#include <gtest/gtest.h>

#include <chrono>

#include "pp/platform/poll_loop.h"

namespace pp::test {

// Turns the loop until nothing is left in it, at most `limit` of real time
// (an orderly close still reads to the peer's end); says how much was left.
inline ::testing::AssertionResult loopDrained(PollLoop& loop, Millis limit = std::chrono::seconds(5)) {
  loop.runUntil([&] { return loop.liveHandles() == 0; }, limit);
  if (loop.liveHandles() == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << loop.liveHandles() << " socket watches or timers left in the loop";
}

// The same check at the end of a scope: declared after the loop and before
// the windows and clients, it runs when they have gone.
class DrainedAtEnd {
 public:
  explicit DrainedAtEnd(PollLoop& loop) : loop_(loop) {}
  ~DrainedAtEnd() { EXPECT_TRUE(loopDrained(loop_)); }
  DrainedAtEnd(const DrainedAtEnd&) = delete;
  DrainedAtEnd& operator=(const DrainedAtEnd&) = delete;

 private:
  PollLoop& loop_;
};

}  // namespace pp::test
