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
#include "client_harness.h"
#include "pp/platform/poll_loop.h"

namespace pp::net::imaptest {

using namespace std::chrono_literals;

using ImapDone = clienttest::Report<TImapRequest>;

struct ImapHarness : clienttest::ClientHarness<TImapRequest, ImapException> {
  TImapCli cli{loop};

  std::vector<std::uint32_t> exists;  // OnExists
  std::vector<std::uint32_t> expunged;

  ImapHarness() {
    cli.Host = "127.0.0.1";
    cli.OnRequestDone = [this](TCustomImapCli&, TImapRequest rq, std::uint16_t e) { reported(rq, e); };
    cli.OnDisplay = [this](TCustomImapCli&, const std::string& s) { shown.push_back(s); };
    cli.OnExists = [this](TCustomImapCli&, std::uint32_t n) { exists.push_back(n); };
    cli.OnExpunge = [this](TCustomImapCli&, std::uint32_t n) { expunged.push_back(n); };
    cli.OnSessionConnected = [this](TCustomImapCli&, std::uint16_t e) {
      sessions.push_back("connected " + std::to_string(e));
    };
    cli.OnSessionClosed = [this](TCustomImapCli&, std::uint16_t e) { sessions.push_back("closed " + std::to_string(e)); };
  }

  TImapRequest lastRq() const { return done.empty() ? TImapRequest::imapConnect : done.back().rq; }
};

}  // namespace pp::net::imaptest
