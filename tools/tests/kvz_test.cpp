#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pp/testing/child_process.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"

namespace {

using pp::test::TempDir;

struct KvzRun {
  int status = -1;
  std::string out, err;
};

// Runs kvz in folder `cwd` and collects its output (standard output goes to
// `out` when given).
KvzRun kvz(const std::vector<std::string>& args, const std::string& cwd, const std::string& out = {}) {
  const std::string errFile = cwd + "/../kvz.err";
  std::vector<std::string> argv{KVZ_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  pp::test::ChildProcess p(argv, errFile, cwd, out);
  p.closeInput();
  KvzRun r;
  if (out.empty()) r.out = p.readAll().value_or("");
  r.status = p.wait();
  r.err = pp::test::readFile(errFile);
  return r;
}

void put(const std::string& p, const std::string& bytes) { pp::test::writeFile(p, bytes); }

class KvzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(work);
    put(work + "/partie.kvz",
        "B E2 - E4\nB E7 - E5\r\nS G1 - F3\r\nB A7 - A9\r\n\r\nS B8 - C6\r\n"
        "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: JA\r\n");
  }
  std::vector<std::string> filesInWork() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(work)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
  std::string work = dir.path("work");
};

TEST_F(KvzTest, CheckListsRefusedLinesAndSetsTheExitCode) {
  KvzRun r = kvz({"check", "partie.kvz"}, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "B A7 - A9\n\n");
  put(work + "/gut.kvz", "B E2 - E4\r\n");
  r = kvz({"check", "gut.kvz"}, work);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Lines that play another move than they name come after the refused ones.
  put(work + "/klein.kvz", "B e2 - e4\r\nB E7 - E5\r\nS g1 - f3\r\nB A7 - A9\r\n");
  r = kvz({"check", "klein.kvz"}, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "B A7 - A9\nB e2 - e4 -> H2-H4\nS g1 - f3 -> H1-H3\n");
}

TEST_F(KvzTest, FenAndMovesShowThePositionAfterTheReplay) {
  KvzRun r = kvz({"fen", "partie.kvz"}, work);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n");

  // En-passant square after a double step; castling rights lost by a king move.
  struct {
    const char* bytes;
    const char* fen;
  } cases[] = {
      {"B E2 - E4\r\n", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"},
      {"B E2 - E4\r\nB E7 - E5\r\nK E1 - E2\r\n", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR b kq - 1 2\n"},
  };
  for (const auto& c : cases) {
    put(work + "/f.kvz", c.bytes);
    EXPECT_EQ(kvz({"fen", "f.kvz"}, work).out, c.fen);
  }
  std::filesystem::remove(work + "/f.kvz");

  put(work + "/start.kvz", "");
  r = kvz({"moves", "start.kvz"}, work);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);
  EXPECT_NE(r.out.find("E2-E4\n"), std::string::npos);
  EXPECT_NE(r.out.find("G1-F3\n"), std::string::npos);

  // Castling is the king's move; a promotion is listed once.
  put(work + "/castle.kvz",
      "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\nL F1 - C4\r\nS G8 - F6\r\n");
  r = kvz({"moves", "castle.kvz"}, work);
  EXPECT_NE(r.out.find("E1-G1\n"), std::string::npos);
  put(work + "/promo.kvz",
      "B A2 - A4\r\nB B7 - B5\r\nB A4 x B5\r\nB A7 - A6\r\nB B5 x A6\r\nL C8 - B7\r\nB A6 x B7\r\nS B8 - C6\r\n");
  r = kvz({"moves", "promo.kvz"}, work);
  EXPECT_NE(r.out.find("B7-A8\n"), std::string::npos);
  EXPECT_EQ(r.out.find("B7-A8\nB7-A8"), std::string::npos);
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"castle.kvz", "partie.kvz", "promo.kvz", "start.kvz"}));
}

TEST_F(KvzTest, ResaveWritesOnlyOutAsTheProgramSaves) {
  KvzRun r = kvz({"resave", "partie.kvz", "sauber.kvz"}, work);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pp::test::readFile(work + "/sauber.kvz"),
            "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\n"
            "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: JA\r\n");
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"partie.kvz", "sauber.kvz"}));
}

TEST_F(KvzTest, MailTellsWhatAReceiptMakesOfASavedMail) {
  using namespace pp::mailplay::testmails;
  auto lf = [](std::string m) {
    std::erase(m, '\r');
    return m;
  };
  MoveMail lower, path, bare, named, escapes;
  escapes.headerFrom = "=?UTF-8?Q?=1B]2;x=07?= <\x1B]52;c;eA==\x07@chess.test>";
  lower.subject = "kalvorins-email-schach: B E2 - E4";
  path.headerFrom = "<../../pwn@chess.test>";
  bare.attachments.clear();
  named.headerFrom = "=?UTF-8?Q?J=C3=BCrgen?= <j@chess.test>";
  // What kvz tells of Alice's move mail as sent, but for what a case changes.
  struct Told {
    std::string chess = "yes", sender = "alice@chess.test", name = "Alice", move = "S G1 - F3",
                file = "alice@chess.test.kvz";
    std::string text() const {
      return "chess: " + chess + "\nsender: " + sender + "\nname: " + name + "\nmove: " + move + "\nfile: " + file +
             "\n";
    }
  };
  struct Case {
    const char* what;
    std::string mail;
    int status;
    Told out;
  } const cases[] = {
      {"as sent", compose({}), 0, {}},
      {"saved with bare LF", lf(compose({})), 0, {}},
      {"an encoded name", compose(named), 0, {.sender = "j@chess.test", .name = "Jürgen", .file = "j@chess.test.kvz"}},
      {"marker in lower case", compose(lower), 1, {.chess = "no (no move marker in the subject)", .move = ""}},
      {"a sender with a path", compose(path), 1,
       {.chess = "no (the sender address cannot name a file)", .sender = "../../pwn@chess.test", .name = "",
        .file = ""}},
      {"escape sequences for the terminal in the sender", compose(escapes), 1,
       {.chess = "no (the sender address cannot name a file)", .sender = "]52;c;eA== @chess.test", .name = "]2;x",
        .file = ""}},
      {"no attachment", compose(bare), 1, {.chess = "no (no game file attached)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(work + "/zug.eml", c.mail);
    KvzRun r = kvz({"mail", "zug.eml", "out.kvz"}, work);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out.text());
    std::ifstream in(work + "/out.kvz", std::ios::binary);
    EXPECT_EQ(in.good(), c.status == 0) << "the game file is written for a move mail only";
    if (c.status == 0) {
      EXPECT_EQ(pp::test::readFile(work + "/out.kvz"), kGame);
    }
    std::filesystem::remove(work + "/out.kvz");
  }
  put(work + "/zug.eml", compose({}));
  EXPECT_EQ(kvz({"mail", "fehlt.eml"}, work).status, 2);
  KvzRun r = kvz({"mail", "zug.eml", "no/such/dir.kvz"}, work);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write no/such/dir.kvz"), std::string::npos) << r.err;
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"partie.kvz", "zug.eml"}));
}

// With the player's game beside it, kvz says how the mail's game fits, as
// the receipt judges it; the move named is the game's last, not the subject's.
TEST_F(KvzTest, MailWithTheGameTellsHowItFits) {
  using namespace pp::mailplay::testmails;
  auto game = [](const std::string& moves) { return moves + "Zeit wei\xDF: 00:00:01\r\nZeit schwarz: 00:00:01\r\nInvers: NEIN\r\n"; };
  MoveMail m;
  m.subject = "KALVORINS-EMAIL-SCHACH: D D1 - H5";  // not the game's move
  put(work + "/zug.eml", compose(m));
  const struct {
    const char* what;
    std::optional<std::string> mine;
    std::string fits;
  } cases[] = {
      {"no game yet", std::nullopt, "fits: continues 3"},
      {"one move behind", game("B E2 - E4\r\nB E7 - E5\r\n"), "fits: continues 1"},
      {"the same", kGame, "fits: same"},
      {"the player is ahead", game("B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\n"), "fits: older 1"},
      {"another game", game("B D2 - D4\r\n"), "fits: diverges 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work + "/mine.kvz");
    if (c.mine) put(work + "/mine.kvz", *c.mine);
    KvzRun r = kvz({"mail", "zug.eml", "--game", "mine.kvz"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "chess: yes\nsender: alice@chess.test\nname: Alice\nmove: S G1 - F3\nfile: alice@chess.test.kvz\n" + c.fits +
                  "\n");
  }
  // The option goes anywhere after the command, with OUT too.
  put(work + "/mine.kvz", kGame);
  KvzRun r = kvz({"mail", "--game", "mine.kvz", "zug.eml", "out.kvz"}, work);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nfits: same\n"), std::string::npos) << r.out;
  EXPECT_EQ(pp::test::readFile(work + "/out.kvz"), kGame);
  EXPECT_EQ(kvz({"mail", "zug.eml", "--game"}, work).status, 2);
  EXPECT_EQ(kvz({"mail", "zug.eml", "--game", "."}, work).status, 2) << "a folder is no game";
}

// A script may ask for the cleaned game on standard output; what is not a
// regular file (a pipe, a device, a link to one or to anything else) is
// never replaced by one.
TEST_F(KvzTest, ResaveToDashWritesStandardOutputAndRefusesWhatIsNoRegularFile) {
  KvzRun r = kvz({"resave", "partie.kvz", "-"}, work);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\nS B8 - C6\r\n"
                   "Zeit wei\xDF: 00:00:14\r\nZeit schwarz: 00:00:06\r\nInvers: JA\r\n");
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"partie.kvz"});

  const std::string outside = dir.path("bashrc");
  put(outside, "alias ll='ls -l'\n");
  ASSERT_EQ(::mkfifo((work + "/pipe.kvz").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside, work + "/link.kvz");
  std::filesystem::create_symlink("/dev/null", work + "/null.kvz");
  for (const char* target : {"pipe.kvz", "link.kvz", "null.kvz", "/dev/null"}) {
    KvzRun bad = kvz({"resave", "partie.kvz", target}, work);
    EXPECT_EQ(bad.status, 2) << target;
    EXPECT_NE(bad.err.find(std::string("cannot write ") + target), std::string::npos) << bad.err;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(work + "/pipe.kvz"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_EQ(pp::test::readFile(outside), "alias ll='ls -l'\n");
}

// A received file's refused lines must not reach the terminal as control
// sequences (a new window title, a cleared screen).
TEST_F(KvzTest, CheckShowsControlCharactersEscaped) {
  put(work + "/feind.kvz", std::string("\x1b]0;owned\x07 - E4\r\n\r\nB E2\x1b[2J\r\nB A7 - A9\x7f\x9d\r\n"));
  KvzRun r = kvz({"check", "feind.kvz"}, work);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\\x1b]0;owned\\x07 - E4\n\nB E2\\x1b[2J\nB A7 - A9\\x7f\\u009d\n");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(KvzTest, BadCommandLinesAndFilesExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* errPart;
  } cases[] = {
      {{}, "no command"},
      {{"fly", "x.kvz"}, "unknown command"},
      {{"check"}, "wrong number"},
      {{"check", "fehlt.kvz"}, "cannot read fehlt.kvz"},
      {{"fen", "."}, "cannot read ."},
      {{"resave", "partie.kvz", "no/such/dir.kvz"}, "cannot write no/such/dir.kvz"},
  };
  for (const auto& c : cases) {
    KvzRun r = kvz(c.args, work);
    EXPECT_EQ(r.status, 2) << c.errPart;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // Output that cannot be written is an error, not a short listing.
  KvzRun full = kvz({"moves", "partie.kvz"}, work, "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;

  KvzRun h = kvz({"--help"}, work);
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("kvz resave IN OUT"), std::string::npos);
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"partie.kvz"});
}

}  // namespace
