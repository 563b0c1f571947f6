// The two Qt mail windows on Qt's offscreen platform: the security choice
// and its port, a provider preset, and "Verbindung testen" over TLS against
// the real Postfix and Dovecot, with the password out of the settings file
// and out of the protocol log.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "pp/mailplay/mail_account.h"
#include "pp/mailplay/receive_window.h"
#include "pp/mailplay/smtp_test_form.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/qt_event_loop.h"
#include "pp/testing/temp_dir.h"
#include "program_fixture.h"
#include "receive_window.h"
#include "receiver_mailbox.h"
#include "send_window.h"

namespace pp::app {
namespace {

using net::testsupport::MailEnv;

struct KeyringInMemory {
  MemoryKeyring keyring;
  KeyringInMemory() { mailplay::setMailKeyring(&keyring); }
  ~KeyringInMemory() { mailplay::setMailKeyring(nullptr); }
};

template <class W>
W* child(QWidget& window, const char* name) {
  W* w = window.findChild<W*>(name);
  EXPECT_TRUE(w) << name;
  return w;
}

// Shows a mail window and finds its security box and port field: no
// encryption chosen yet, and the port `shown`.
void showUnencrypted(QWidget& w, const std::string& shown, QComboBox*& security, QLineEdit*& port) {
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  security = child<QComboBox>(w, "Verschluesselung");
  port = child<QLineEdit>(w, "PortEdit");
  ASSERT_TRUE(security && port);
  EXPECT_EQ(security->currentText().toStdString(), "keine");
  EXPECT_EQ(port->text().toStdString(), shown);
}

// Presses "Verbindung testen" and waits until the test has ended: the line
// must tell of an encrypted connection and a login. The log comes back in `log`.
void testEncryptedLogin(QWidget& w, const std::function<bool()>& testing, QLabel* line, std::string& log) {
  QTest::mouseClick(child<QPushButton>(w, "VerbindungTesten"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !testing(); }, 20000));
  const std::string said = line->text().toStdString();
  EXPECT_EQ(said.rfind("Verbindung testen: Verbindung ok, verschlüsselt (TLSv1.", 0), 0u) << said;
  EXPECT_NE(said.find("Anmeldung ok"), std::string::npos) << said;
  log = child<QPlainTextEdit>(w, "DisplayMemo")->toPlainText().toStdString();
}

TEST(MailWindowsGui, SendWindowChoosesStartTlsAndTestsTheLogin) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const auto& alice = env.user("alice");
  pp::test::TempDir tmp("send-window-gui");
  pp::test::WorkingDir cwd(tmp.root());
  KeyringInMemory keyring;
  // A file from before the security setting, with the password still in it.
  const std::string ini = tmp.path("partiepost.ini");
  {
    IniFile f(ini);
    f.writeString("Data", "HostName", "127.0.0.1");
    f.writeString("Data", "AuthType", "smtpAuthLogin");
    f.writeString("Data", "Username", alice.name);
    f.writeString("Data", "Password", alice.password);
    f.writeString("Data", "CAFile", env.tls().caFile);
    ASSERT_TRUE(f.save());
  }
  QtEventLoop loop;
  HeadlessDialogs dialogs;
  mailplay::TSmtpTestForm form(loop, dialogs, ini);
  form.Show();
  SendWindow w(form, loop);
  QComboBox* security = nullptr;
  QLineEdit* port = nullptr;
  ASSERT_NO_FATAL_FAILURE(showUnencrypted(w, "smtp", security, port));

  // The usual port follows the choice; a port of the player's own stays.
  QTest::keyClick(security, Qt::Key_Down);
  EXPECT_EQ(security->currentText().toStdString(), "STARTTLS");
  EXPECT_EQ(port->text().toStdString(), "587");
  port->selectAll();
  QTest::keyClicks(port, QString::number(env.tls().smtpStarttlsPort));
  QTest::keyClick(security, Qt::Key_Down);
  EXPECT_EQ(security->currentText().toStdString(), "SSL/TLS");
  EXPECT_EQ(port->text().toInt(), env.tls().smtpStarttlsPort);
  QTest::keyClick(security, Qt::Key_Up);

  auto* status = child<QLabel>(w, "StatusLabel");
  std::string log;
  ASSERT_NO_FATAL_FAILURE(testEncryptedLogin(w, [&] { return form.testing(); }, status, log));
  EXPECT_NE(log.find("> STARTTLS"), std::string::npos) << log;
  EXPECT_EQ(log.find(alice.password), std::string::npos) << log;
  EXPECT_EQ(readWholeFile(ini, 1 << 20).bytes.find(alice.password), std::string::npos);

  // A provider from the list: its host, port and security, all editable.
  auto* presets = child<QComboBox>(w, "Anbieter");
  QTest::keyClick(presets, Qt::Key_Down);
  EXPECT_EQ(child<QLineEdit>(w, "HostEdit")->text().toStdString(), "mail.gmx.net");
  EXPECT_EQ(port->text().toStdString(), "587");
  EXPECT_EQ(security->currentText().toStdString(), "STARTTLS");
  EXPECT_TRUE(status->text().contains("POP3")) << status->text().toStdString();
  EXPECT_TRUE(port->isEnabled() && !port->isReadOnly());
  w.close();
}

TEST(MailWindowsGui, ReceiveWindowChoosesTlsAndTestsTheLoginWithoutFetching) {
  PP_REQUIRE_TLS_MAIL_SERVERS();
  const MailEnv& env = MailEnv::get();
  const mailplay::testmails::ReceiverMailbox mailbox;
  mailbox.put("From: erin@chess.test\nSubject: bleibt\n\nda\n");
  pp::test::TempDir tmp("receive-window-gui");
  KeyringInMemory keyring;
  const std::string ini = tmp.path(mailplay::kReceiveIniName);
  {
    IniFile f(ini);
    f.writeString("Data", "Host", "localhost");
    f.writeString("Data", "UserName", mailplay::testmails::kReceiver);
    f.writeString("Data", "Password", mailbox.password());
    f.writeString("Data", "CAFile", env.tls().caFile);
    ASSERT_TRUE(f.save());
  }
  QtEventLoop loop;
  HeadlessDialogs dialogs;
  mailplay::TPOP3ExcercizerForm model(loop, dialogs, ini);
  ReceiveWindow w(model, loop);
  model.onChange = [&] { w.sync(); };
  QComboBox* security = nullptr;
  QLineEdit* port = nullptr;
  ASSERT_NO_FATAL_FAILURE(showUnencrypted(w, "", security, port));
  EXPECT_FALSE(IniFile(ini).valueExists("Data", "Password"));

  QTest::keyClick(security, Qt::Key_End);
  EXPECT_EQ(security->currentText().toStdString(), "SSL/TLS");
  EXPECT_EQ(port->text().toStdString(), "995");
  port->selectAll();
  QTest::keyClicks(port, QString::number(env.tls().pop3sPort));

  auto* info = child<QLabel>(w, "InfoLabel");
  std::string log;
  ASSERT_NO_FATAL_FAILURE(testEncryptedLogin(w, [&] { return model.testing(); }, info, log));
  EXPECT_EQ(log.find("> RETR"), std::string::npos) << log;
  EXPECT_EQ(log.find("> DELE"), std::string::npos) << log;
  EXPECT_EQ(log.find(mailbox.password()), std::string::npos) << log;
  EXPECT_EQ(mailbox.onServer(), 1u);

  auto* presets = child<QComboBox>(w, "Anbieter");
  QTest::keyClick(presets, Qt::Key_Down);
  EXPECT_EQ(child<QLineEdit>(w, "HostEdit")->text().toStdString(), "pop.gmx.net");
  EXPECT_EQ(port->text().toStdString(), "995");
  EXPECT_EQ(security->currentText().toStdString(), "SSL/TLS");
  model.onChange = {};
  w.close();
}

// Both windows show the model's log as it is: new lines are added, and a log
// cleared meanwhile is shown afresh, also one that has grown past where it was.
TEST(MailWindowsGui, TheLogShowsWhatTheModelLoggedAlsoAfterAClear) {
  pp::test::TempDir tmp("mail-window-log");
  QtEventLoop loop;
  HeadlessDialogs dialogs;
  mailplay::TSmtpTestForm send(loop, dialogs, tmp.path("partiepost.ini"));
  mailplay::TPOP3ExcercizerForm receive(loop, dialogs, tmp.path(mailplay::kReceiveIniName));
  SendWindow sendWindow(send, loop);
  ReceiveWindow receiveWindow(receive, loop);
  struct Window {
    const char* name;
    QWidget& widget;
    std::vector<std::string>& log;
    std::function<void()> sync;
  };
  const Window windows[] = {
      {"send", sendWindow, send.DisplayMemo.Lines, [&] { sendWindow.sync(); }},
      {"receive", receiveWindow, receive.DisplayMemo.Lines, [&] { receiveWindow.sync(); }},
  };
  const std::vector<std::vector<std::string>> steps = {
      {"a"}, {"a", "b", "c"}, {"x"}, {"x", "y", "z"}, {"p", "q", "r", "s", "t"}, {}, {"n"},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    auto* view = child<QPlainTextEdit>(w.widget, "DisplayMemo");
    ASSERT_TRUE(view);
    for (const auto& lines : steps) {
      w.log = lines;
      w.sync();
      std::string expected;
      for (std::size_t i = 0; i < lines.size(); ++i) expected += (i ? "\n" : "") + lines[i];
      EXPECT_EQ(view->toPlainText().toStdString(), expected);
    }
  }
}

// Text from a mail or a server once went into labels as markup: a display
// name became a link in the status line.
class MailTextGui : public test::ProgramTest {};

TEST_F(MailTextGui, EveryLabelThatShowsOutsideTextShowsItPlain) {
  KeyringInMemory keyring;
  Program& p = start();
  const std::string hostile = "<a href=\"http://x.test\">Alice</a> <img src=\"file:///etc/passwd\">";
  {
    IniFile ini(p.form.receiveIniPath());
    ini.writeString("Data", "Host", "127.0.0.1");
    ini.writeString("Data", "Port", "1");  // nothing listens there
    ini.writeString("Data", "UserName", "bob");
    ini.writeString("Data", "Password", "geheim");
    ASSERT_TRUE(ini.save());
  }
  // A manual receipt runs out of sight; the settings window comes up when it fails.
  QTest::mouseClick(p.window.button("BitBtn1"), Qt::LeftButton);
  ASSERT_TRUE(p.form.receiptRunning());
  ASSERT_TRUE(p.window.receiptWindow());
  EXPECT_FALSE(p.window.receiptWindow()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.receiptRunning(); }, 20000));
  EXPECT_TRUE(p.window.startupReceiveWindow()->isVisible());
  p.form.startupReceiveWindow().InfoLabel.caption = hostile;
  p.form.Label14.caption = hostile;
  p.form.game().state().Label1.caption = hostile;
  p.form.game().state().Label7.caption = hostile;
  p.form.game().state().Label9.caption = hostile;
  p.window.sync();
  p.window.startupReceiveWindow()->sync();
  struct Shown {
    QWidget* window;
    const char* label;
  };
  const Shown shown[] = {{&p.window, "Label1"}, {&p.window, "Label7"}, {&p.window, "Label9"},
                         {&p.window, "Label14"}, {p.window.startupReceiveWindow(), "InfoLabel"}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.label);
    auto* l = child<QLabel>(*s.window, s.label);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_EQ(l->text().toStdString(), hostile);
  }
  const QString tip = child<QLabel>(p.window, "Label14")->toolTip();
  EXPECT_FALSE(tip.contains("<a ")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("&lt;a href")) << tip.toStdString();
  p.window.startupReceiveWindow()->close();

  mailplay::TSmtpTestForm send(p.loop, dialogs_, (dir_ / "partiepost.ini").string());
  SendWindow w(send, p.loop);
  send.StatusLabel.caption = hostile;
  w.sync();
  auto* status = child<QLabel>(w, "StatusLabel");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pp::app
