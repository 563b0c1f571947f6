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
#include "client_harness.h"
#include "pp/platform/poll_loop.h"

namespace pp::net::pop3test {

using namespace std::chrono_literals;

using Pop3Done = clienttest::Report<TPop3Request>;

struct Pop3Harness : clienttest::ClientHarness<TPop3Request, Pop3Exception> {
  TPop3Cli cli{loop};

  std::vector<std::string> data;      // OnMessageLine / OnListLine / OnUidlLine, as "kind:text"
  std::vector<std::string> responses; // OnResponse

  Pop3Harness() {
    cli.Host = "127.0.0.1";
    cli.OnRequestDone = [this](TCustomPop3Cli&, TPop3Request rq, std::uint16_t e) { reported(rq, e); };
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

  TPop3Request lastRq() const { return done.empty() ? TPop3Request::pop3Open : done.back().rq; }
};

}  // namespace pp::net::pop3test
