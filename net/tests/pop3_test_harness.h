#pragma once
// A POP3 client on a test-clock loop that records what it reports.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pp/net/Pop3Prot.h"
#include "pp/platform/poll_loop.h"

namespace pp::net::pop3test {

using namespace std::chrono_literals;

struct Pop3Done {
  TPop3Request rq;
  std::uint16_t error;
  friend bool operator==(const Pop3Done&, const Pop3Done&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Pop3Done& d) {
  return os << "(" << static_cast<int>(d.rq) << ", " << d.error << ")";
}

struct Pop3Harness {
  ManualClock clock;
  PollLoop loop{clock};
  TPop3Cli cli{loop};

  std::vector<Pop3Done> done;
  std::vector<std::string> shown;     // OnDisplay
  std::vector<std::string> data;      // OnMessageLine / OnListLine / OnUidlLine, as "kind:text"
  std::vector<std::string> sessions;  // connected / closed events
  std::vector<std::string> responses; // OnResponse
  bool inCall = false;
  bool reportedInsideCall = false;

  Pop3Harness() {
    cli.Host = "127.0.0.1";
    cli.OnRequestDone = [this](TCustomPop3Cli&, TPop3Request rq, std::uint16_t e) {
      if (inCall) reportedInsideCall = true;
      done.push_back({rq, e});
    };
    cli.OnDisplay = [this](TCustomPop3Cli&, const std::string& s) { shown.push_back(s); };
    cli.OnResponse = [this](TCustomPop3Cli&, const std::string& s) { responses.push_back(s); };
    cli.OnMessageBegin = [this](TCustomPop3Cli&) { data.push_back("begin"); };
    cli.OnMessageLine = [this](TCustomPop3Cli& c) { data.push_back(c.LastResponse()); };
    cli.OnMessageEnd = [this](TCustomPop3Cli&) { data.push_back("end"); };
    cli.OnListLine = [this](TCustomPop3Cli& c) {
      data.push_back("list " + std::to_string(c.MsgNum) + " " + std::to_string(c.MsgSize()));
    };
    cli.OnUidlLine = [this](TCustomPop3Cli& c) {
      data.push_back("uidl " + std::to_string(c.MsgNum) + " " + c.MsgUidl());
    };
    cli.OnSessionConnected = [this](TCustomPop3Cli&, std::uint16_t e) {
      sessions.push_back("connected " + std::to_string(e));
    };
    cli.OnSessionClosed = [this](TCustomPop3Cli&, std::uint16_t e) {
      sessions.push_back("closed " + std::to_string(e));
    };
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
    if (!loop.runUntil([&] { return done.size() > before; }, timeout)) return 65535;
    // A second report for the same request would show up right behind it.
    loop.runUntil([] { return false; }, 20ms);
    EXPECT_EQ(done.size(), before + 1) << "one report per request";
    return done.back().error;
  }

  TPop3Request lastRq() const { return done.empty() ? TPop3Request::pop3Open : done.back().rq; }

  // The message that `start` raises, or "" when it raised nothing.
  static std::string refusal(const std::function<void()>& start) {
    try {
      start();
    } catch (const Pop3Exception& e) {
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

}  // namespace pp::net::pop3test
