// A move mail composed by our SMTP client, delivered by the real Postfix the
// test scripts start, and read back from the recipient's Maildir: decoding it
// must give the attachments back byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "pop3_test_harness.h"
#include "pp/net/MimeDec.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp::net {
namespace {

using pp::test::TempDir;

using namespace std::chrono_literals;
using namespace testsupport;

// The mailbox this test owns while it runs.
constexpr const char* kUser = "erin";

// The Maildir holds LF line ends; POP3 serves the mail with CR LF, and the
// receive flow stores it that way before decoding.
std::string withCrLf(const std::string& lf) {
  std::string r;
  for (char c : lf) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

TEST(MimeDecodeMail, MoveMailThroughPostfixDecodesToTheGameFile) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  MailboxLock lock(env, kUser);
  TempDir dir;

  const std::string game =
      "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nZeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: NEIN\r\n";
  std::string binary(10007, '\0');
  std::mt19937 rng(5);
  for (auto& c : binary) c = static_cast<char>(rng());
  const std::string gamePath = dir.file("erin@chess.test.kvz", game);
  const std::string binPath = dir.file("extra.bin", binary);

  PollLoop loop;
  TSmtpCli cli(loop);
  cli.Host = env.smtpHost();
  cli.Port = std::to_string(env.smtpPort());
  cli.SignOn = "client.test";
  cli.HdrFrom = "alice@chess.test";
  cli.FromName = cli.HdrFrom;
  cli.HdrTo = env.user(kUser).address;
  const std::string marker = "KALVORINS-EMAIL-SCHACH: B E2 - E4 #" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::time(nullptr));
  cli.HdrSubject = marker;
  cli.RcptName = {env.user(kUser).address};
  cli.SetEmailFiles({gamePath, binPath});
  const std::vector<std::string> text = {"Hallo Erin,", ".", "Viel Gl\xC3\xBC""ck!"};
  cli.OnGetData = [&](TCustomSmtpClient&, int n, std::string& line, int, bool& more) {
    if (n > static_cast<int>(text.size()))
      more = false;
    else
      line = text[static_cast<std::size_t>(n - 1)];
  };
  std::vector<std::uint16_t> errors;
  bool quitDone = false;
  cli.OnRequestDone = [&](TCustomSmtpClient&, TSmtpRequest rq, std::uint16_t error) {
    errors.push_back(error);
    if (error != 0 || rq == TSmtpRequest::smtpQuit) {
      quitDone = true;
      return;
    }
    if (rq == TSmtpRequest::smtpOpen) cli.Mail();
    if (rq == TSmtpRequest::smtpMail) cli.Quit();
  };
  cli.Open();
  ASSERT_TRUE(loop.runUntil([&] { return quitDone; }, 15s));
  ASSERT_EQ(errors, (std::vector<std::uint16_t>{0, 0, 0}));

  const auto mail = waitForMail(env, kUser, marker);
  ASSERT_TRUE(mail.has_value()) << "the mail did not arrive";

  TMimeDecode dec;
  std::vector<std::string> parts;
  std::vector<std::string> names;
  dec.OnPartBegin = [&](TMimeDecode& d) {
    parts.emplace_back();
    names.push_back(d.PartAttachmentName());
  };
  dec.OnPartLine = [&](TMimeDecode&, const char* p, std::size_t n) { parts.back().append(p, n); };
  const std::string path = dir.file("received.eml", withCrLf(mail->bytes));
  dec.DecodeFile(path);

  EXPECT_EQ(dec.HeaderSubject(), marker);
  EXPECT_EQ(dec.HeaderReturnPath(), "alice@chess.test");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], "This is a multipart MIME message.");
  EXPECT_EQ(parts[1], "Hallo Erin,\r\n.\r\nViel Gl\xFC""ck!\r\n\r\n");
  EXPECT_EQ(names[2], "erin@chess.test.kvz");
  EXPECT_TRUE(parts[2] == game);
  EXPECT_EQ(names[3], "extra.bin");
  EXPECT_EQ(parts[3].size(), binary.size());
  EXPECT_TRUE(parts[3] == binary);

  emptyMailbox(env, kUser);
}

// The game file's bytes in a decoded mail: the first part (or the mail of
// one part) named "*.kvz", without the line break of its boundary.
std::optional<std::string> gameOf(const std::string& mailPath) {
  TMimeDecode dec;
  std::optional<std::string> game;
  bool inGame = false, done = false;
  auto isGame = [](const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".kvz") == 0;
  };
  dec.OnHeaderEnd = [&](TMimeDecode& d) {
    inGame = d.Boundary().empty() && (isGame(d.MsgAttachmentName()) || isGame(d.MsgTypeName()));
  };
  dec.OnPartHeaderEnd = [&](TMimeDecode& d) {
    inGame = !done && (isGame(d.PartAttachmentName()) || isGame(d.PartTypeName()));
  };
  dec.OnPartBegin = [&](TMimeDecode&) {
    if (inGame) game.emplace();
  };
  dec.OnPartLine = [&](TMimeDecode&, const char* p, std::size_t n) {
    if (inGame && game) game->append(p, n);
  };
  dec.OnPartEnd = [&](TMimeDecode& d) {
    if (inGame && game) {
      game->resize(game->size() - d.PartBoundaryBreak());
      done = true;
      inGame = false;
    }
  };
  dec.DecodeFile(mailPath);
  return game;
}

// The attachment forms of ordinary mail programs (the corpus mails named
// "form-..."), delivered by the real Dovecot over POP3 as a receipt fetches
// them: each gives the game file back byte for byte.
TEST(MimeDecodeMail, MailProgramFormsFetchedFromDovecotGiveTheGameBack) {
  PP_REQUIRE_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  LockedEmptyMailbox mailbox(env, kUser);
  TempDir dir;
  const std::filesystem::path corpus = PP_MIME_CORPUS_DIR;
  const std::string game = pp::test::readFile(corpus / "move-mail-game.kvz");
  std::vector<std::filesystem::path> forms;
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == ".eml" && e.path().filename().string().starts_with("form-")) forms.push_back(e.path());
  std::sort(forms.begin(), forms.end());
  ASSERT_FALSE(forms.empty());
  for (const auto& f : forms) {
    // A Maildir keeps LF line ends, as the delivery agent writes them.
    std::string lf = pp::test::readFile(f);
    for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
    putMail(env, kUser, lf);
  }

  pop3test::Pop3Harness h;
  h.cli.Port = std::to_string(env.pop3Port());
  h.cli.UserName = kUser;
  h.cli.PassWord = env.user(kUser).password;
  ASSERT_EQ(h.run([&] { h.cli.Open(); }), 0) << h.cli.ErrorMessage();
  ASSERT_EQ(h.run([&] { h.cli.Stat(); }), 0);
  ASSERT_EQ(h.cli.MsgCount(), static_cast<std::int32_t>(forms.size()));
  for (std::size_t n = 1; n <= forms.size(); ++n) {
    SCOPED_TRACE("message " + std::to_string(n));
    std::string mail;
    h.cli.OnMessageLine = [&](TCustomPop3Cli& c) { mail += c.LastResponse() + "\r\n"; };
    h.cli.MsgNum = static_cast<std::int32_t>(n);
    ASSERT_EQ(h.run([&] { h.cli.Retr(); }), 0);
    const std::optional<std::string> got = gameOf(dir.file("m" + std::to_string(n) + ".eml", mail));
    ASSERT_TRUE(got.has_value()) << mail.substr(0, 600);
    EXPECT_TRUE(*got == game) << got->size() << " bytes, the game has " << game.size();
  }
  ASSERT_EQ(h.run([&] { h.cli.Quit(); }), 0);
  h.loop.runUntil([] { return false; }, 10ms);
  EXPECT_EQ(h.loop.liveHandles(), 0u);
}

}  // namespace
}  // namespace pp::net
