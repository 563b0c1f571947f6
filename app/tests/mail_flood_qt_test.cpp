// Both mail clients on Qt's own loop against a server that floods: the
// window's timers and an Abort still get their turn long before the flood
// is through.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstddef>
#include <functional>
#include <string>

#include "pp/net/Pop3Prot.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/qt_event_loop.h"

namespace pp {
namespace {

using namespace std::chrono_literals;
using net::testsupport::ScriptedPeer;

bool waitUntil(const std::function<bool()>& pred) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < 20000) QTest::qWait(1);
  return pred();
}

TEST(MailClientsOnQtLoop, FloodingServerLeavesTimersAndAbortLive) {
  constexpr std::size_t kFlood = std::size_t(256) << 20;
  for (bool smtp : {false, true}) {
    SCOPED_TRACE(smtp ? "SMTP 250- lines" : "POP3 RETR");
    QtEventLoop loop;
    ScriptedPeer peer;
    const std::string unit = smtp ? "250-x\r\n" : "x\r\n";
    if (smtp)
      peer.send("220 peer\r\n").expectLine("HELO");
    else
      peer.send("+OK hi\r\n").expectLine("USER u").send("+OK\r\n").expectLine("PASS p").send("+OK\r\n")
          .expectLine("RETR 1").send("+OK\r\n");
    peer.flood(unit, kFlood);
    peer.start();
    int reports = 0;
    long lines = 0;
    std::function<void()> abort, request;
    net::TPop3Cli pop3(loop);
    net::TSmtpCli smtpCli(loop);
    if (smtp) {
      smtpCli.Host = "127.0.0.1";
      smtpCli.Port = std::to_string(peer.port());
      smtpCli.SignOn = "client.test";
      smtpCli.OnRequestDone = [&](net::TCustomSmtpClient&, net::TSmtpRequest, std::uint16_t) { ++reports; };
      smtpCli.OnResponse = [&](net::TCustomSmtpClient&, const std::string&) { ++lines; };
      smtpCli.Connect();
      request = [&] { smtpCli.Helo(); };
      abort = [&] { smtpCli.Abort(); };
    } else {
      pop3.Host = "127.0.0.1";
      pop3.Port = std::to_string(peer.port());
      pop3.OnRequestDone = [&](net::TCustomPop3Cli&, net::TPop3Request, std::uint16_t) { ++reports; };
      pop3.OnMessageLine = [&](net::TCustomPop3Cli&) { ++lines; };
      pop3.UserName = "u";
      pop3.PassWord = "p";
      pop3.Open();
      request = [&] {
        pop3.MsgNum = 1;
        pop3.Retr();
      };
      abort = [&] { pop3.Abort(); };
    }
    ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
    long linesAtAbort = -1;
    EventLoop::Handle timer = 0;
    timer = loop.startTimer(10ms, [&] {
      loop.stopTimer(timer);
      linesAtAbort = lines;
      abort();
    });
    try {
      request();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    ASSERT_TRUE(waitUntil([&] { return reports == 2; }));
    EXPECT_GT(linesAtAbort, 0);
    EXPECT_LT(linesAtAbort, static_cast<long>(kFlood / unit.size() / 4)) << "the timer waited for the flood";
    EXPECT_EQ(lines, linesAtAbort) << "nothing is handed out after the Abort";
    peer.stop();
  }
}

}  // namespace
}  // namespace pp
