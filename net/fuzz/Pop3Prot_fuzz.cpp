// libFuzzer entry: a POP3 session whose server answers every command with
// the next segment of the input (see reply_feeder.h), with every event
// bound. Built only with PP_FUZZ=ON and clang; the replay test runs the
// corpus and the kept crash inputs through the same function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pp/net/Pop3Prot.h"
#include "reply_feeder.h"
#include "reply_run.h"

namespace pp::net::fuzz {

int pop3Replies(const std::uint8_t* data, std::size_t size) {
  const bool apop = size > 0 && (data[0] & 1);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  return replySession<TPop3Cli>(input, [&](TPop3Cli& cli, std::size_t& sum) {
    cli.UserName = "user";
    cli.PassWord = " pass word ";
    auto touch = [&](TCustomPop3Cli& c) { sum += c.LastResponse().size() + c.MsgUidl().size() + c.MsgSize(); };
    cli.OnMessageBegin = cli.OnMessageLine = cli.OnMessageEnd = touch;
    cli.OnListBegin = cli.OnListLine = cli.OnListEnd = touch;
    cli.OnUidlBegin = cli.OnUidlLine = cli.OnUidlEnd = touch;
    cli.OnStateChange = touch;
    cli.OnDisplay = cli.OnResponse = [&](TCustomPop3Cli&, const std::string& m) { sum += m.size(); };
    cli.OnSessionConnected = cli.OnSessionClosed = [&](TCustomPop3Cli&, std::uint16_t e) { sum += e; };
    return StepRunner({
        [&] { cli.Connect(); },
        [&] { apop ? cli.APop() : cli.User(); },
        [&] { if (!apop) cli.Pass(); else cli.Noop(); },
        [&] { cli.Stat(); },
        [&] { cli.MsgNum = 0; cli.List(); },
        [&] { cli.MsgNum = 0; cli.Uidl(); },
        [&] { cli.MsgNum = 1; cli.Retr(); },
        [&] { cli.MsgLines = 2; cli.Top(); },
        [&] { cli.MsgNum = 1; cli.List(); },
        [&] { cli.MsgNum = 1; cli.Uidl(); },
        [&] { cli.Last(); },
        [&] { cli.Dele(); },
        [&] { cli.RSet(); },
        [&] { cli.Quit(); },
    });
  });
}

}  // namespace pp::net::fuzz

#ifndef PP_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return pp::net::fuzz::pop3Replies(data, size);
}
#endif
