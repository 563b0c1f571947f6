#pragma once
// What the mail clients' test harnesses share: a test-clock loop, the
// reports a client gives (one per request, never inside the call that
// started it), what it shows, and a request run until it has reported.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pp/platform/poll_loop.h"

namespace pp::net::clienttest {

using namespace std::chrono_literals;

template <class Request>
struct Report {
  Request rq;
  std::uint16_t error;
  friend bool operator==(const Report&, const Report&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Report& d) {
    return os << "(" << static_cast<int>(d.rq) << ", " << d.error << ")";
  }
};

template <class Request, class Refusal>
struct ClientHarness {
  // Time-outs run on the test clock; the loop's waits are bounded in real time.
  ManualClock clock;
  PollLoop loop{clock};

  std::vector<Report<Request>> done;
  std::vector<std::string> shown;     // OnDisplay
  std::vector<std::string> sessions;  // connected / closed
  bool inCall = false;
  bool reportedInsideCall = false;

  void reported(Request rq, std::uint16_t e) {
    if (inCall) reportedInsideCall = true;
    done.push_back({rq, e});
  }

  // Starts a request and runs the loop until it has reported; returns its
  // error, or 65535 when nothing came in time.
  std::uint16_t run(const std::function<void()>& start, std::chrono::milliseconds timeout = 15s) {
    const std::size_t before = done.size();
    inCall = true;
    try {
      start();
    } catch (...) {
      inCall = false;
      throw;
    }
    inCall = false;
    return await(before, timeout);
  }
  // Waits for the report after the `before`th.
  std::uint16_t await(std::size_t before, std::chrono::milliseconds timeout = 15s) {
    if (!loop.runUntil([&] { return done.size() > before; }, timeout)) return 65535;
    // A second report for the same request would show up right behind it.
    loop.runUntil([] { return false; }, 20ms);
    EXPECT_EQ(done.size(), before + 1) << "one report per request";
    return done.back().error;
  }

  // The message that `start` raises, or "" when it raised nothing.
  static std::string refusal(const std::function<void()>& start) {
    try {
      start();
    } catch (const Refusal& e) {
      return e.what();
    }
    return {};
  }

  bool shownContains(const std::string& s) const {
    for (const auto& line : shown)
      if (line.find(s) != std::string::npos) return true;
    return false;
  }
};

}  // namespace pp::net::clienttest
