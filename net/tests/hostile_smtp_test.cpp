// The SMTP client against servers that try to exhaust it: what a reply may
// make the client keep stays bounded however long the server talks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pp/net/SmtpProt.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/poll_loop.h"

namespace pp::net {
namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedPeer;

// An EHLO answer of endless continuation lines once cost the client memory
// for every line (gigabytes within the send window's minute); the list of
// extensions keeps the first ones only.
TEST(HostileSmtp, AnEndlessEhloAnswerKeepsABoundedListOfExtensions) {
  const std::string junk = "250-X-" + std::string(40, 'J') + "\r\n";
  ScriptedPeer peer;
  peer.send("220 peer ESMTP\r\n")
      .expectLine("EHLO client.test")
      .send("250-peer\r\n250-STARTTLS\r\n")
      .flood(junk, junk.size() * 200000)
      .send("250 AUTH LOGIN\r\n")
      .hang();
  PollLoop loop;
  TSmtpCli cli(loop);
  cli.Host = "127.0.0.1";
  cli.Port = std::to_string(peer.port());
  cli.SignOn = "client.test";
  std::vector<std::uint16_t> done;
  cli.OnRequestDone = [&](TCustomSmtpClient&, TSmtpRequest, std::uint16_t e) { done.push_back(e); };
  peer.start();
  cli.Connect();
  ASSERT_TRUE(loop.runUntil([&] { return done.size() == 1; }, 10s));
  ASSERT_EQ(done[0], 0);
  cli.Ehlo();
  ASSERT_TRUE(loop.runUntil([&] { return done.size() == 2; }, 60s)) << "the answer ends";
  EXPECT_EQ(done[1], 0);
  ASSERT_FALSE(cli.EhloKeywords().empty());
  EXPECT_EQ(cli.EhloKeywords().front(), "STARTTLS");
  EXPECT_LE(cli.EhloKeywords().size(), TSmtpCli::kMaxEhloKeywords) << "one entry per line of the flood";
  cli.Abort();
  peer.stop();
}

}  // namespace
}  // namespace pp::net
