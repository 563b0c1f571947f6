// libFuzzer entry: an SMTP session whose server answers every command line
// with the next segment of the input (see reply_feeder.h), with every event
// bound. The first byte picks single requests or the Open and Mail
// sequences, and the kind of AUTH. Built only with PP_FUZZ=ON and clang; the
// replay test runs the corpus and the kept crash inputs through the same
// function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/SmtpProt.h"
#include "reply_feeder.h"
#include "reply_run.h"

namespace pp::net::fuzz {

int smtpReplies(const std::uint8_t* data, std::size_t size) {
  const unsigned mode = size > 0 ? data[0] : 0;
  int owned = 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  return replySession<TSmtpCli>(input, [&](TSmtpCli& cli, std::size_t& sum) {
    cli.SignOn = "client.test";
    cli.Username = "user";
    cli.Password = "secret";
    cli.AuthType = static_cast<TSmtpAuthType>((mode >> 1) % 4);
    cli.FromName = "a@b.example";
    cli.RcptName = {"c@d.example", "<e@f.example>"};
    cli.HdrFrom = "a@b.example";
    cli.HdrTo = "c@d.example";
    cli.HdrSubject = "Zug";
    cli.MailMessage = {"1. e2-e4", ".", "..x", ""};
    cli.OnDisplay = cli.OnCommand = cli.OnResponse = [&](TCustomSmtpClient&, const std::string& m) {
      sum += m.size();
    };
    cli.OnSessionConnected = cli.OnSessionClosed = [&](TCustomSmtpClient&, std::uint16_t e) { sum += e; };
    cli.OnGetData = [&](TCustomSmtpClient&, int, std::string& line, int, bool& more) {
      line = "owner line";
      more = ++owned < 3;
    };
    std::vector<std::function<void()>> list;
    if (mode & 1) {
      list = {[&] { cli.Open(); }, [&] { cli.Mail(); }, [&] { cli.Quit(); }};
    } else {
      list = {[&] { cli.Connect(); }, [&] { cli.Ehlo(); },     [&] { cli.Auth(); },
              [&] { cli.Vrfy(); },    [&] { cli.MailFrom(); }, [&] { cli.RcptTo(); },
              [&] { cli.Data(); },    [&] { cli.Rset(); },     [&] { cli.Helo(); },
              [&] { cli.Quit(); }};
    }
    return StepRunner(std::move(list));
  });
}

}  // namespace pp::net::fuzz

#ifndef PP_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return pp::net::fuzz::smtpReplies(data, size);
}
#endif
