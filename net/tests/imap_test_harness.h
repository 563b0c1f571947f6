#pragma once
// An IMAP client on a loop that records what it reports and tells.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pp/net/ImapProt.h"
#include "pp/platform/poll_loop.h"

namespace pp::net::imaptest {

using namespace std::chrono_literals;

struct ImapDone {
  TImapRequest rq;
  std::uint16_t error;
  friend bool operator==(const ImapDone&, const ImapDone&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const ImapDone& d) {
  return os << "(" << static_cast<int>(d.rq) << ", " << d.error << ")";
}

struct ImapHarness {
  // Time-outs run on the test clock; the loop's waits are bounded in real time.
  ManualClock clock;
  PollLoop loop{clock};
  TImapCli cli{loop};

  std::vector<ImapDone> done;
  std::vector<std::string> shown;     // OnDisplay
  std::vector<std::uint32_t> exists;  // OnExists
  std::vector<std::uint32_t> expunged;
  std::vector<std::string> sessions;  // connected / closed
  bool inCall = false;
  bool reportedInsideCall = false;

  ImapHarness() {
    cli.Host = "127.0.0.1";
    cli.OnRequestDone = [this](TCustomImapCli&, TImapRequest rq, std::uint16_t e) {
      if (inCall) reportedInsideCall = true;
      done.push_back({rq, e});
    };
    cli.OnDisplay = [this](TCustomImapCli&, const std::string& s) { shown.push_back(s); };
    cli.OnExists = [this](TCustomImapCli&, std::uint32_t n) { exists.push_back(n); };
    cli.OnExpunge = [this](TCustomImapCli&, std::uint32_t n) { expunged.push_back(n); };
    cli.OnSessionConnected = [this](TCustomImapCli&, std::uint16_t e) {
      sessions.push_back("connected " + std::to_string(e));
    };
    cli.OnSessionClosed = [this](TCustomImapCli&, std::uint16_t e) { sessions.push_back("closed " + std::to_string(e)); };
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

  TImapRequest lastRq() const { return done.empty() ? TImapRequest::imapConnect : done.back().rq; }

  // The message that `start` raises, or "" when it raised nothing.
  static std::string refusal(const std::function<void()>& start) {
    try {
      start();
    } catch (const ImapException& e) {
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

}  // namespace pp::net::imaptest
