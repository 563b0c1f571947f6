// libFuzzer entry for IMAP: the input is first cut into responses and
// parsed as they come, then played as a server's answers to a whole session
// (each command line gets the next segment, see reply_feeder.h) with every
// event bound. The first byte picks the security of the login and whether
// the client may use LITERAL+. Built only with PP_FUZZ=ON and clang; the
// replay test runs the corpus and the kept crash inputs through the same
// function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pp/net/ImapProt.h"
#include "pp/net/imap_parse.h"
#include "reply_feeder.h"
#include "reply_run.h"

namespace pp::net::fuzz {

namespace {

// The reader and the parser alone, on bounds small enough to be reached.
std::size_t parseAll(std::string_view input) {
  ImapResponseReader reader({4096, 8192, 16384});
  std::size_t sum = 0;
  for (std::size_t at = 0; at < input.size(); at += 97) {
    reader.feed(input.substr(at, 97));
    while (auto wire = reader.next()) {
      sum += ImapShown(*wire).size();
      if (const auto r = ImapParseResponse(*wire)) sum += r->name.size() + r->data.size() + r->codeArgs.size();
    }
  }
  return sum + static_cast<std::size_t>(reader.fault());
}

}  // namespace

int imapReplies(const std::uint8_t* data, std::size_t size) {
  const unsigned mode = size > 0 ? data[0] : 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t parsed = parseAll(input);
  return replySession<TImapCli>(input, [&](TImapCli& cli, std::size_t& sum) {
    sum += parsed;
    cli.UserName = "user";
    // An 8-bit password goes as a literal.
    cli.PassWord = (mode & 1) ? "p\xC3\xA4ss" : "pass";
    cli.MaxLiteral = 1 << 16;
    cli.MaxRequestBytes = 1 << 18;
    cli.MaxResponses = 2000;
    auto text = [&](TCustomImapCli&, const std::string& m) { sum += m.size(); };
    cli.OnDisplay = cli.OnResponse = text;
    cli.OnStateChange = [&](TCustomImapCli& c) { sum += static_cast<std::size_t>(c.State()); };
    cli.OnSessionConnected = cli.OnSessionClosed = [&](TCustomImapCli&, std::uint16_t e) { sum += e; };
    cli.OnExists = cli.OnExpunge = [&](TCustomImapCli&, std::uint32_t n) { sum += n; };
    cli.OnFetched = [&](TCustomImapCli&, const ImapMessage& m) { sum += m.body.size() + m.flags.size() + m.uid; };
    cli.OnUntagged = [&](TCustomImapCli&, const ImapResponse& r) { sum += r.data.size() + r.text.size(); };
    return StepRunner({
        [&] { cli.Connect(); },
        [&] { cli.Login(); },
        [&] { cli.Select("INBOX"); },
        [&] {
          cli.UidSearch({ImapArg::atom("UNKEYWORD"), ImapArg::atom("$Kw"), ImapArg::atom("SUBJECT"),
                         ImapArg::string("KALVORINS-EMAIL-SCHACH:")});
        },
        [&] { cli.UidFetch(cli.SearchResults().empty() ? std::vector<std::uint32_t>{1, 2} : cli.SearchResults()); },
        [&] { cli.UidStore({1}, {"$Kw"}, true, cli.Messages().empty() ? 0 : cli.Messages()[0].modSeq); },
        [&] { cli.Create("Sch\xC3\xA4" "ch"); },
        [&] { cli.UidMove({1}, "Schach"); },
        [&] { cli.Idle(); },
        [&] { cli.Done(); },
        [&] { cli.Examine("Schach"); },
        [&] { cli.Noop(); },
        [&] { cli.Expunge(); },
        [&] { cli.Logout(); },
    });
  });
}

}  // namespace pp::net::fuzz

#ifndef PP_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return pp::net::fuzz::imapReplies(data, size);
}
#endif
