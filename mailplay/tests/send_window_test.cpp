// The send flow and the send window without a server: what the composed mail
// holds, the settings file, the log and the message lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "pp/mailplay/games_index.h"
#include "pp/mailplay/mail_offers.h"
#include "pp/mailplay/marker.h"
#include "pp/net/base64.h"
#include "pp/net/testsupport/scripted_peer.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/loop_drained.h"
#include "send_support.h"
#include "server_choices.h"

namespace pp::mailplay {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using pp::test::TempDir;
using pp::test::WorkingDir;
using test::Player;
using test::ShownSendWindow;

TEST(SendFlow, ComposesTheMoveMail) {
  struct Case {
    const char* name;
    std::string opponent, own, opponentName, ownName;
    std::vector<std::optional<std::string>> answers;  // the address prompts, in order
    bool autoMail;
    std::string to, from, file;
  } cases[] = {
      {"names", "  bob@chess.test ", "alice@chess.test", "Bob", "Alice", {}, false,
       "bob@chess.test(Bob)", "alice@chess.test(Alice)", "bob@chess.test.kvz"},
      {"no names", "bob@chess.test", "alice@chess.test", "", "", {}, true,
       "bob@chess.test", "alice@chess.test", "bob@chess.test.kvz"},
      {"cancelled prompts", "", "", "", "", {std::nullopt, std::nullopt}, false, "@", "@", "@.kvz"},
      {"emptied opponent", "", "me@chess.test", "", "Ich", {std::string("")}, false, "", "me@chess.test(Ich)",
       "spiel.kvz"},
      {"a path", "../up/bob", "alice@chess.test", "", "", {}, false, "../up/bob", "alice@chess.test",
       ".._up_bob.kvz"},
      // A name taken from a received mail adds no recipient.
      {"hostile name", "bob@chess.test", "alice@chess.test", "Bob;eve@evil.test", "A(li)ce\r\nBcc: x", {},
       false, "bob@chess.test(Bob,eve@evil.test)", "alice@chess.test(A li ce  Bcc: x)", "bob@chess.test.kvz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("send");
    WorkingDir cwd(dir.root());
    dir.file("Email.txt", "Gruss aus der Datei\n");
    PollLoop loop;
    const pp::test::DrainedAtEnd drained(loop);
    Player p(loop);
    p.iniPath = dir.path("none.ini");
    p.files.EmailGegnerEdit.text = c.opponent;
    p.EmailMeineEdit.text = c.own;
    p.Edit3.text = c.opponentName;
    p.Edit1.text = c.ownName;
    for (const auto& a : c.answers) p.dialogs.inputAnswers.push_back(a);
    // A game by mail alone; a shared one keeps its file (the test below).
    p.game.CheckBox3.setChecked(c.autoMail);
    p.move("E2", "E4");
    p.game.Timer2.setEnabled(true);

    int shown = 0;
    p.send([&](TSmtpTestForm& f) {
      ++shown;
      EXPECT_TRUE(f.Visible);
      EXPECT_EQ(f.ToEdit.text, c.to);
      EXPECT_EQ(f.FromEdit.text, c.from);
      EXPECT_EQ(f.SubjectEdit.text, std::string(kSubjectMarker) + "B E2 - E4");
      EXPECT_FALSE(f.SubjectEdit.enabled);
      EXPECT_TRUE(f.MsgMemo.Lines.empty());  // Email.txt was read and emptied again
      EXPECT_EQ(f.FileAttachMemo.Lines, std::vector<std::string>{c.file});
      EXPECT_TRUE(f.MsgMemoFocused);
      // What "Senden" makes of the recipient field: the opponent alone.
      f.HostEdit.text.clear();
      EXPECT_ANY_THROW(f.SendenClick());
      EXPECT_EQ(f.SmtpCli.RcptName, std::vector<std::string>{c.to});
      f.BitBtn1Click();
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(p.dialogs.messages.size(), 0u);
    EXPECT_EQ(p.dialogs.inputAnswers.size(), 0u);  // exactly the prompts of the case
    // The attachment is the game file, in the working folder and nowhere else.
    EXPECT_EQ(files::slurp(c.file), p.files.fileBytes());
    EXPECT_FALSE(std::filesystem::exists(dir.root() + "/../up"));
    EXPECT_EQ(p.files.LoadName, c.file);
    EXPECT_EQ(p.files.Timer3.enabled(), c.autoMail);
    EXPECT_FALSE(p.game.Timer2.enabled());
  }
}

TEST(SendFlow, TheSubjectNamesTheGamesNewestMove) {
  // Label1 shows whatever the last click did: a refused try, half a move.
  // The subject names the move the game holds last.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> moves;  // clicks in pairs
    const char* strayClick;                                   // one more click, or none
    std::string want;
  } cases[] = {
      {"white moved", {{"E2", "E4"}}, nullptr, "B E2 - E4"},
      {"black moved", {{"E2", "E4"}, {"E7", "E5"}}, nullptr, "B E7 - E5"},
      {"a refused try after it", {{"E2", "E4"}, {"E7", "E5"}, {"D2", "D5"}}, nullptr, "B E7 - E5"},
      {"a stray click after it", {{"E2", "E4"}, {"E7", "E5"}}, "G1", "B E7 - E5"},
      {"no move yet", {}, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("send");
    WorkingDir cwd(dir.root());
    PollLoop loop;
    const pp::test::DrainedAtEnd drained(loop);
    Player p(loop);
    p.iniPath = dir.path("none.ini");
    p.files.EmailGegnerEdit.text = "bob@chess.test";
    for (const auto& [from, to] : c.moves) p.move(from, to);
    if (c.strayClick) p.game.clickSquare(files::sq(c.strayClick));
    std::string subject;
    p.send([&](TSmtpTestForm& f) {
      subject = f.SubjectEdit.text;
      f.BitBtn1Click();
    });
    EXPECT_EQ(subject, std::string(kSubjectMarker) + c.want);
  }
}

// Timers go on under the modal window: a receipt may write the opponent's
// file while the player types a greeting. The mail still carries the game
// of the move its subject names.
TEST(SendFlow, TheMailCarriesTheGameAsComposed) {
  using net::testsupport::ScriptedPeer;
  TempDir dir("send");
  WorkingDir cwd(dir.root());
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  Player p(loop);
  p.iniPath = dir.path("none.ini");
  p.files.EmailGegnerEdit.text = "bob@chess.test";
  p.move("E2", "E4");
  p.move("E7", "E5");
  ScriptedPeer peer(5s);
  peer.send("220 hello\r\n").expectLine("HELO").send("250 ok\r\n").expectLine("MAIL FROM");
  peer.send("250 ok\r\n").expectLine("RCPT TO").send("250 ok\r\n").expectLine("DATA");
  peer.send("354 go on\r\n").expectUntil("\r\n.\r\n").send("250 ok\r\n").expectLine("QUIT");
  peer.send("221 bye\r\n").close();
  peer.start();
  std::string composed;
  const std::string other = "[Weiss]\r\nB D2 - D4\r\n[Schwarz]\r\n";
  p.send([&](TSmtpTestForm& f) {
    composed = files::slurp("bob@chess.test.kvz");
    files::put("bob@chess.test.kvz", other);  // what a receipt would write meanwhile
    f.HostEdit.text = "127.0.0.1";
    f.PortEdit.text = std::to_string(peer.port());
    f.SendenClick();
    EXPECT_TRUE(loop.runUntil([&] { return f.sendState() == SendState::Sent; }, 5s));
  });
  ASSERT_TRUE(peer.waitDone(5s));
  ASSERT_FALSE(composed.empty());
  EXPECT_THAT(composed, HasSubstr("E7 - E5"));
  const auto lines = peer.lines();
  ASSERT_GE(lines.size(), 5u);
  const std::string& mail = lines[4];
  EXPECT_THAT(mail, HasSubstr("Subject: KALVORINS-EMAIL-SCHACH: B E7 - E5\r\n"));
  // The attachment's base64 lines are those of the composed game.
  std::string wanted;
  for (std::size_t at = 0; at < composed.size(); at += 45) wanted += net::base64Encode(composed.substr(at, 45)) + "\r\n";
  EXPECT_THAT(mail, HasSubstr("\r\n\r\n" + wanted + "\r\n--"));
  EXPECT_THAT(mail, Not(HasSubstr(net::base64Encode(other.substr(0, 45)))));
}

// A game over a shared file mailed as well once moved the save name onto
// the opponent's file and stopped the poll: the shared game split.
TEST(SendFlow, ASharedGameStaysInItsFileWhenItIsMailedToo) {
  TempDir dir("send");
  WorkingDir cwd(dir.root());
  PollLoop loop;
  Player p(loop);
  p.iniPath = dir.path("none.ini");
  p.files.EmailGegnerEdit.text = "bob@chess.test";
  p.files.SaveName = p.files.LoadName = dir.path("geteilt.kvz");
  p.game.CheckBox2.setChecked(true);
  p.move("E2", "E4");
  std::string attached;
  p.send([&](TSmtpTestForm& f) { attached = f.AttachmentBytes["bob@chess.test.kvz"]; });
  EXPECT_EQ(p.files.SaveName, dir.path("geteilt.kvz"));
  EXPECT_EQ(p.files.LoadName, dir.path("geteilt.kvz"));
  EXPECT_TRUE(p.files.Timer3.enabled()) << "the partner's moves are still seen";
  EXPECT_NE(attached.find("B E2 - E4"), std::string::npos);
  EXPECT_EQ(files::slurp("bob@chess.test.kvz"), attached);
  p.move("E7", "E5");
  EXPECT_NE(files::slurp(dir.path("geteilt.kvz")).find("B E7 - E5"), std::string::npos);
}

// The game's id is on disk before its first mail can go: a crash after the
// server took the mail must not give the game's next mail another id, which
// the opponent's program would file as another game.
TEST(SendFlow, TheGamesIdIsKeptBeforeItsMailGoes) {
  TempDir dir("send");
  WorkingDir cwd(dir.root());
  PollLoop loop;
  Player p(loop);
  p.iniPath = dir.path("none.ini");
  p.files.EmailGegnerEdit.text = "bob@chess.test";
  p.move("E2", "E4");
  std::string carried, kept;
  p.send([&](TSmtpTestForm& f) {
    for (const HeaderField& h : f.ExtraHeaders)
      if (h.name == kGameHeader) carried = h.value;
    // The program dies here; what its next start knows:
    IndexLoad index = loadGamesIndex(".");
    if (const GameEntry* g = index.index.byFile("bob@chess.test.kvz")) kept = g->id;
  });
  EXPECT_FALSE(carried.empty());
  EXPECT_EQ(kept, carried);
}

TEST(SendFlow, AnUnsavableGameIsReportedAndNotSent) {
  struct Case {
    std::string opponent, file;
    bool blockWithFolder;
  } cases[] = {
      // An old game under that name must not go out in place of the new one.
      {"bob@chess.test", "bob@chess.test.kvz", true},
      // The address is cut to 255 characters, which with ".kvz" is no file name here.
      {std::string(300, 'b'), std::string(255, 'b') + ".kvz", false},
  };
  for (const auto& c : cases) {
    TempDir dir("send");
    WorkingDir cwd(dir.root());
    if (c.blockWithFolder) std::filesystem::create_directory(c.file);
    PollLoop loop;
    const pp::test::DrainedAtEnd drained(loop);
    Player p(loop);
    p.iniPath = dir.path("none.ini");
    p.files.EmailGegnerEdit.text = c.opponent;
    p.game.CheckBox3.setChecked(true);
    p.move("E2", "E4");
    int shown = 0;
    p.send([&](TSmtpTestForm&) { ++shown; });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(p.GegnerAdresse, c.opponent.substr(0, 255));
    ASSERT_EQ(p.dialogs.messages.size(), 1u);
    EXPECT_THAT(p.dialogs.messages[0].text, HasSubstr(c.file));
    EXPECT_THAT(p.dialogs.messages[0].text, HasSubstr("nicht gesendet"));
    EXPECT_EQ(p.dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(p.files.Timer3.enabled());
    EXPECT_EQ(p.game.state().ListBox1.items.size(), 1u);  // the game is unharmed
  }
}

// What the window shows after its first showing.
struct Shown {
  int left, top, width, height;
  std::string host, port, from, to, password, user, auth, security, subject;
  std::vector<std::string> message, attachments;
};

TEST(SendWindow, ReadsItsSettingsOnceAtFirstShowing) {
  struct Case {
    const char* what;
    std::string ini, email, attachments;  // the files' contents; empty: no such file
    int screenWidth, screenHeight;
    Shown want;
  } cases[] = {
      {"no settings file: centred, design size, no login", "", "", "", 1280, 1024,
       {(1280 - 621) / 2, (1024 - 392) / 2, 621, 392, "localhost", "smtp", "Ihre@Email", "gegner@example.org", "", "",
        "smtpAuthNone", "keine", "Hier schreiben sie einen Betreff für Ihre Email ein", {}, {}}},
      // A file from before the security setting: no encryption, as it was;
      // a left edge that is no number: the default.
      {"a settings file, a message and attachments",
       "[data]\r\nhostname=mail.chess.test\r\nPORT=2525\r\nFrom=a@chess.test\r\n"
       "To=b@chess.test\r\nPassword=geheim\r\nUsername=alice\r\n"
       "AuthType=smtpAuthPlain\r\nSubject=Hallo\r\n"
       "[WINDOW]\r\nTop=10\r\nLeft=zwanzig\r\nWidth=700\r\nHeight=500\r\n",
       "Hallo,\r\n\r\nviel Gl\xFC" "ck!\r\n", "eins.kvz\nzwei.kvz\n", 1000, 768,
       {(1000 - 621) / 2, 10, 700, 500, "mail.chess.test", "2525", "a@chess.test", "b@chess.test", "geheim", "alice",
        "smtpAuthPlain", "keine", "Hallo", {"Hallo,", "", "viel Gl\xC3\xBC" "ck!"}, {"eins.kvz", "zwei.kvz"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("send");
    WorkingDir cwd(dir.root());
    const std::string ini = c.ini.empty() ? dir.path("missing.ini") : dir.file("partiepost.ini", c.ini);
    if (!c.email.empty()) dir.file("Email.txt", c.email);
    if (!c.attachments.empty()) dir.file("EAnhang.txt", c.attachments);
    PollLoop loop;
    const pp::test::DrainedAtEnd drained(loop);
    HeadlessDialogs dialogs;
    TSmtpTestForm f(loop, dialogs, ini);
    f.ScreenWidth = c.screenWidth;
    f.ScreenHeight = c.screenHeight;
    f.Show();
    const Shown& want = c.want;
    EXPECT_EQ(f.Left, want.left);
    EXPECT_EQ(f.Top, want.top);
    EXPECT_EQ(f.Width, want.width);
    EXPECT_EQ(f.Height, want.height);
    EXPECT_EQ(f.HostEdit.text, want.host);
    EXPECT_EQ(f.PortEdit.text, want.port);
    EXPECT_EQ(f.FromEdit.text, want.from);
    EXPECT_EQ(f.ToEdit.text, want.to);
    EXPECT_EQ(f.PWDEdit.text, want.password);
    EXPECT_EQ(f.UserName.text, want.user);
    EXPECT_EQ(f.smtpAuth.text, want.auth);
    EXPECT_EQ(f.Verschluesselung.text, want.security);
    EXPECT_EQ(f.SubjectEdit.text, want.subject);
    EXPECT_EQ(f.MsgMemo.Lines, want.message);
    EXPECT_EQ(f.FileAttachMemo.Lines, want.attachments);

    // Read once: a later showing keeps what the player changed.
    f.HostEdit.text = "changed";
    f.Hide();
    f.Show();
    EXPECT_EQ(f.HostEdit.text, "changed");
    // The window never writes its settings file.
    if (c.ini.empty()) {
      EXPECT_FALSE(std::filesystem::exists(ini));
    } else {
      EXPECT_THAT(files::slurp(ini), Not(HasSubstr("changed")));
    }
  }
}

TEST(SendWindow, LogAndMessageLines) {
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  HeadlessDialogs dialogs;
  TempDir dir("send");
  TSmtpTestForm f(loop, dialogs, dir.path("none.ini"));

  for (int i = 0; i < 101; ++i) f.SmtpCliDisplay("> line " + std::to_string(i));
  EXPECT_EQ(f.DisplayMemo.Lines.size(), 101u);
  f.SmtpClientRequestDone(net::TSmtpRequest::smtpRset, 0);  // appended without the check
  EXPECT_EQ(f.DisplayMemo.Lines.back(), "RequestDone Rq=7 Error=0");
  f.SmtpCliDisplay("< 250 OK");
  EXPECT_EQ(f.DisplayMemo.Lines, std::vector<std::string>{"< 250 OK"});

  const std::string umlauts(1100, 'x');
  f.MsgMemo.Lines = {"Hallo", std::string(1023, 'a'), std::string(1022, 'b'), "\xC3\xBC" + umlauts, ""};
  struct Case {
    int line;
    bool more;
    std::string text;
  } cases[] = {
      {1, true, "Hallo"},
      {2, true, std::string(1022, 'a')},
      {3, true, std::string(1022, 'b')},
      {4, true, "\xC3\xBC" + std::string(1021, 'x')},  // characters, not bytes
      {5, true, ""},
      {6, false, "untouched"},
  };
  for (const auto& c : cases) {
    std::string text = "untouched";
    bool more = true;
    f.SmtpClientGetData(c.line, text, 1023, more);
    EXPECT_EQ(more, c.more) << c.line;
    EXPECT_EQ(text, c.text) << c.line;
  }
}

TEST(SendWindow, TheSecurityWordAndThePortThatGoesWithIt) {
  TempDir dir("send");
  PollLoop loop;
  const pp::test::DrainedAtEnd drained(loop);
  HeadlessDialogs dialogs;
  struct Read {
    std::string word, shown;
    bool refused;
  } reads[] = {{"STARTTLS", "STARTTLS", false}, {"ssl/tls", "SSL/TLS", false}, {"", "keine", false},
               {"ja", "ja", true}, {"quantum", "quantum", true}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.word);
    const std::string ini = dir.file("s.ini", "[Data]\r\nHostName=127.0.0.1\r\nSecurity=" + r.word + "\r\n");
    TSmtpTestForm f(loop, dialogs, ini);
    f.Show();
    EXPECT_EQ(f.Verschluesselung.text, r.shown);
    if (!r.refused) continue;
    // A word that names no choice is said, and nothing goes out on it:
    // read as "keine" it would send the password in the clear.
    EXPECT_THAT(f.StatusLabel.caption, HasSubstr("Unbekannte Verschlüsselung \"" + r.word + "\""))
        << f.StatusLabel.caption;
    EXPECT_ANY_THROW(f.SendenClick());
    EXPECT_EQ(f.sendState(), SendState::Failed);
    EXPECT_FALSE(f.SmtpCli.Connected());
    f.VerbindungTestenClick();
    EXPECT_FALSE(f.testing());
    EXPECT_THAT(f.StatusLabel.caption, HasSubstr("Unbekannte Verschlüsselung"));
  }

  ShownSendWindow w(dir.path("none.ini"));
  auto& f = w.form;
  // The port follows the choice only while it holds a usual one.
  const test::PortCase cases[] = {
      {"smtp", "STARTTLS", "587"}, {"587", "SSL/TLS", "465"}, {"465", "keine", "25"},
      {"", "STARTTLS", "587"},     {"2525", "SSL/TLS", "2525"}, {"110", "STARTTLS", "110"},
  };
  test::expectPortFollowsSecurity(f, cases);
  test::expectPresetFillsIn(f, "GMX", {"mail.gmx.net", "587", "STARTTLS"});
  EXPECT_EQ(f.smtpAuth.text, "smtpAuthLogin");
  EXPECT_THAT(f.StatusLabel.caption, HasSubstr("POP3"));
}

// The question before a password goes out unencrypted: once per host, its
// answer kept, never for the local machine or an encrypted connection.
TEST(PlainLogin, AskedOncePerOtherHostNeverForTheLocalMachine) {
  using net::MailSecurity;
  HeadlessDialogs dialogs;
  PlainLoginConsent consent;
  // `answer`: asked, and answered so.
  const auto step = [&](const std::string& host, MailSecurity security, std::optional<MsgResult> answer,
                        bool allowed) {
    SCOPED_TRACE(host);
    const std::size_t before = dialogs.messages.size();
    if (answer) dialogs.messageAnswers = {*answer};
    EXPECT_EQ(consent.allowed(dialogs, host, security, "Senden"), allowed);
    EXPECT_EQ(dialogs.messages.size(), before + (answer ? 1 : 0));
    if (answer) {
      EXPECT_THAT(dialogs.messages.back().text, HasSubstr(host));
    }
    dialogs.messageAnswers.clear();
  };
  step("mail.example.org", MailSecurity::None, MsgResult::Yes, true);
  step(" MAIL.example.org", MailSecurity::None, std::nullopt, true);
  step("other.example.org", MailSecurity::None, MsgResult::No, false);
  step("Other.example.org", MailSecurity::None, std::nullopt, false);
  step("other.example.org", MailSecurity::StartTls, std::nullopt, true);
  step("other.example.org", MailSecurity::Tls, std::nullopt, true);
  for (const char* local : {"127.0.0.1", "127.8.9.10", "LocalHost", "::1"})
    step(local, MailSecurity::None, std::nullopt, true);
  // No host yet: no question about "the connection to" nothing; the
  // connection fails on its own and no password goes anywhere.
  for (const char* none : {"", "  "}) step(none, MailSecurity::None, std::nullopt, true);
  // Names that only look like the local machine are asked about.
  for (const char* other : {"128.0.0.1", "127.0.0.1.example.org", "localhost.example.org"})
    step(other, MailSecurity::None, MsgResult::No, false);
}

TEST(SendWindow, RefusedBeforeAnythingIsSent) {
  TempDir dir("send");
  WorkingDir cwd(dir.root());
  ShownSendWindow w(dir.path("none.ini"));
  auto& f = w.form;
  f.HostEdit.text = "127.0.0.1";
  f.FileAttachMemo.Lines = {"gone.kvz"};
  EXPECT_THROW(f.SendenClick(), net::SmtpException);
  EXPECT_EQ(f.sendState(), SendState::Failed);
  EXPECT_THAT(f.StatusLabel.caption, HasSubstr("File not found 'gone.kvz'"));
  EXPECT_TRUE(f.Senden.enabled);

  f.FileAttachMemo.Lines.clear();
  f.HostEdit.text = "";
  EXPECT_ANY_THROW(f.SendenClick());
  EXPECT_TRUE(f.Senden.enabled);
  w.loop.runOnce(Millis(0));
}

// The recipient field as "Senden" splits it; the host is left empty, so the
// open request is refused right after the client has been filled.
TEST(SendWindow, RecipientsAreThePartsBetweenSemicolons) {
  TempDir dir("send");
  using V = std::vector<std::string>;
  struct Case {
    std::string to;
    V rcpt;
  } cases[] = {
      {"bob@chess.test", {"bob@chess.test"}},
      {" a@chess.test ; b@chess.test;", {"a@chess.test", "b@chess.test", ""}},
      {";", {"", ""}},
      {"", {""}},
      {std::string(250, 'x') + ";" + std::string(10, 'y'), {std::string(250, 'x'), "yyyy"}},  // cut at 255 first
  };
  for (const auto& c : cases) {
    ShownSendWindow w(dir.path("none.ini"));
    auto& f = w.form;
    f.HostEdit.text.clear();
    f.ToEdit.text = c.to;
    EXPECT_ANY_THROW(f.SendenClick());
    EXPECT_EQ(f.SmtpCli.RcptName, c.rcpt) << c.to;
    EXPECT_EQ(f.SmtpCli.HdrTo, c.to);
  }
}

// What the player set up is kept once it worked: after a connection test or
// a send that succeeded, the next window starts from it. A failed one keeps
// nothing, and the password goes to the keyring, never into the file.
TEST(SendWindow, KeepsTheServerThatWorked) {
  using net::testsupport::ScriptedPeer;
  struct Case {
    const char* name;
    bool send;     // "Senden"; else "Verbindung testen"
    bool accepted;
  } cases[] = {{"connection test", false, true}, {"send", true, true}, {"refused login", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("send");
    WorkingDir cwd(dir.root());
    const std::string ini = dir.file("partiepost.ini", "[Data]\r\nFrom=a@chess.test\r\nSubject=Hallo\r\n"
                                                        "[Window]\r\nTop=10\r\n");
    const std::string before = files::slurp(ini);
    ScriptedPeer peer(5s);
    peer.send("220 hello\r\n").expectLine("EHLO").send("250 ok\r\n").expectLine("AUTH PLAIN");
    if (!c.accepted) {
      peer.send("535 nein\r\n").expectLine("QUIT").send("221 bye\r\n").close();
    } else if (c.send) {
      peer.send("235 ok\r\n").expectLine("MAIL FROM").send("250 ok\r\n").expectLine("RCPT TO");
      peer.send("250 ok\r\n").expectLine("DATA").send("354 go on\r\n").expectUntil("\r\n.\r\n");
      peer.send("250 ok\r\n").expectLine("QUIT").send("221 bye\r\n").close();
    } else {
      peer.send("235 ok\r\n").expectLine("QUIT").send("221 bye\r\n").close();
    }
    peer.start();
    {
      ShownSendWindow w(ini);
      auto& f = w.form;
      f.HostEdit.text = "127.0.0.1";
      f.PortEdit.text = std::to_string(peer.port());
      f.UserName.text = "alice";
      f.PWDEdit.text = "geheim";
      f.smtpAuth.text = "smtpAuthPlain";
      f.Anbieter.text = "eigener Server";
      f.ToEdit.text = "bob@chess.test";
      f.MsgMemo.Lines = {"Hallo"};
      if (c.send) f.SendenClick();
      else f.VerbindungTestenClick();
      ASSERT_TRUE(w.loop.runUntil(
          [&] { return peer.done() && !f.testing() && (f.Senden.enabled || f.sendState() == SendState::Sent); }, 5s));
      EXPECT_TRUE(peer.waitDone(5s));
    }
    // The greeting names this machine, never the login.
    ASSERT_FALSE(peer.lines().empty());
    EXPECT_THAT(peer.lines()[0], Not(HasSubstr("alice")));
    const std::string after = files::slurp(ini);
    EXPECT_THAT(after, Not(HasSubstr("geheim")));
    if (!c.accepted) {
      EXPECT_EQ(after, before);
      continue;
    }
    ShownSendWindow next(ini);
    EXPECT_EQ(next.form.HostEdit.text, "127.0.0.1");
    EXPECT_EQ(next.form.PortEdit.text, std::to_string(peer.port()));
    EXPECT_EQ(next.form.UserName.text, "alice");
    EXPECT_EQ(next.form.smtpAuth.text, "smtpAuthPlain");
    EXPECT_EQ(next.form.Verschluesselung.text, "keine");
    EXPECT_EQ(next.form.Anbieter.text, "eigener Server");
    EXPECT_EQ(next.form.PWDEdit.text, "geheim");  // from the keyring
    // What the window does not set up stays as it was.
    EXPECT_EQ(next.form.FromEdit.text, "a@chess.test");
    EXPECT_EQ(next.form.SubjectEdit.text, "Hallo");
    EXPECT_EQ(next.form.Top, 10);
  }
}

// A server that takes the connection and then says nothing, or stops in the
// middle of the mail: the send is given up after its time with a message,
// and "Senden" is free again.
TEST(SendWindow, AServerThatStopsAnsweringIsGivenUp) {
  using net::testsupport::ScriptedPeer;
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    std::size_t linesBeforeSilence;
  } cases[] = {
      {"no greeting", [](ScriptedPeer& p) { p.hang(); }, 0},
      {"silent after DATA",
       [](ScriptedPeer& p) {
         p.send("220 hello\r\n").expectLine("HELO").send("250 ok\r\n").expectLine("MAIL FROM");
         p.send("250 ok\r\n").expectLine("RCPT TO").send("250 ok\r\n").expectLine("DATA");
         p.send("354 go on\r\n").expectUntil("\r\n.\r\n").hang();
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    PollLoop loop(clock);
    const pp::test::DrainedAtEnd drained(loop);
    HeadlessDialogs dialogs;
    TempDir dir("send");
    ScriptedPeer peer;
    c.script(peer);
    peer.start();
    TSmtpTestForm f(loop, dialogs, dir.path("none.ini"));
    f.Show();
    f.HostEdit.text = "127.0.0.1";
    f.PortEdit.text = std::to_string(peer.port());
    f.ToEdit.text = "bob@chess.test";
    f.MsgMemo.Lines = {"Hallo"};
    f.SendenClick();
    // Until the client waits for the silent server.
    EXPECT_TRUE(loop.runUntil(
        [&] { return f.SmtpCli.Connected() && peer.lines().size() >= c.linesBeforeSilence; }, std::chrono::seconds(5)));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(f.sendState(), SendState::Sending);
    loop.advance(Millis(TSmtpTestForm::kSendTimeoutMs));
    loop.runUntil([&] { return f.Senden.enabled; }, std::chrono::seconds(5));
    EXPECT_EQ(f.sendState(), SendState::Failed);
    EXPECT_TRUE(f.Senden.enabled);
    EXPECT_THAT(f.StatusLabel.caption, HasSubstr("60 s lang nicht geantwortet"));
    EXPECT_FALSE(f.SmtpCli.Connected());
    peer.stop();
  }
}

}  // namespace
}  // namespace pp::mailplay
