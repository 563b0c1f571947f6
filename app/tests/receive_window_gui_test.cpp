// The receive windows of the real program on Qt's offscreen platform,
// against the real Dovecot: a failed receipt brings up the settings window,
// the player corrects the password there, and "&Empfangen" loads the move.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "program.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/mailplay/mail_account.h"
#include "pp/platform/ini_file.h"
#include "pp/testing/temp_dir.h"
#include "receive_test_mails.h"
#include "receiver_mailbox.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;
using mailplay::testmails::kReceiver;

constexpr int kWaitMs = 30000;

TEST(ReceiveWindowGui, ASettingsWindowAfterAFailureThenTheMoveArrives) {
  PP_REQUIRE_MAIL_SERVERS();
  const mailplay::testmails::ReceiverMailbox mailbox;
  mailbox.put(mailplay::testmails::compose({}));

  pp::test::TempDir tmp("receive-gui");
  pp::test::WorkingDir cwd(tmp.root());
  const std::string settings = tmp.path("config/settings.conf");
  fs::create_directories(tmp.path("config"));
  ASSERT_TRUE(mailbox.writeSettings(tmp.path("config/MAILRCV.INI"), "falsch"));
  HeadlessDialogs dialogs;
  Program p(settings, &dialogs);
  p.start({});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
  // Steps of a few milliseconds instead of a second each.
  auto show = p.form.onReceiptWindow;
  bool sawModal = false;
  p.form.onReceiptWindow = [&](mailplay::TPOP3ExcercizerForm& w) {
    show(w);
    w.Timer1.setInterval(5);
    sawModal = p.window.receiptWindow() && p.window.receiptWindow()->isModal();
  };
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);  // the mail bar
  auto* empfangen = p.window.button("BitBtn1");
  ASSERT_TRUE(empfangen && empfangen->isVisible());

  QTest::mouseClick(empfangen, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.receiptRunning(); }, kWaitMs));
  EXPECT_TRUE(sawModal);
  ReceiveWindow* settingsWindow = p.window.startupReceiveWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return settingsWindow->isVisible(); }, kWaitMs)) << "the settings window comes up";
  auto* label14 = p.window.findChild<QLabel*>("Label14");
  EXPECT_EQ(label14->text().toStdString(), "Empfang fehlgeschlagen: Anmeldung bei 127.0.0.1 abgelehnt");

  auto* password = settingsWindow->findChild<QLineEdit*>("PassWordEdit");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  password->selectAll();
  QTest::keyClicks(password, QString::fromStdString(mailbox.password()));
  settingsWindow->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow->isVisible(); }, kWaitMs));
  // The typed password is kept in the keyring, never in the settings file.
  EXPECT_FALSE(IniFile(tmp.path("config/MAILRCV.INI")).valueExists("Data", "Password"));
  std::string kept;
  EXPECT_EQ(mailplay::mailKeyring().read(mailAccount("pop3", kReceiver, "127.0.0.1"), kept), Keyring::Result::Ok);
  EXPECT_EQ(kept, mailbox.password());

  sawModal = false;
  QTest::mouseClick(empfangen, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.receiptRunning(); }, kWaitMs));
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(label14->text().toStdString(), "Zug von Alice empfangen: S G1 - F3 – „Hallo Bob, dein Zug.“");
  auto* white = p.window.findChild<QListWidget*>("ListBox1");
  ASSERT_EQ(white->count(), 2);
  EXPECT_EQ(white->item(0)->text().toStdString(), "S G1 - F3");
  EXPECT_EQ(p.window.findChild<QLineEdit*>("EmailGegnerEdit")->text().toStdString(), "alice@chess.test");
  EXPECT_EQ(p.window.receiptWindow(), nullptr) << "the receipt's window is gone";
  EXPECT_EQ(dialogs.sounds, std::vector<std::string>{"Zug.wav"});
  EXPECT_EQ(mailbox.onServer(), 0u);
}

}  // namespace
}  // namespace pp::app
