// The program as main() builds it: what its start leaves for later, and its
// icon. A binary of its own, so no other test has loaded anything before.
#include "program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include "pp/mailplay/mail_account.h"
#include "pp/platform/qt_dialogs.h"
#include "pp/platform/qt_keyring.h"
#include "pp/testing/loaded_libraries.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

// The window is up and painted before the sound system or the keyring
// library is loaded; each comes when it is first used.
TEST(ProgramStart, SoundAndKeyringComeWithTheirFirstUseNotWithTheWindow) {
  pp::test::TempDir tmp{"program-start"};
  QtKeyring keyring("Partiepost Test");
  mailplay::setMailKeyring(&keyring);
  struct Unset {
    ~Unset() { mailplay::setMailKeyring(nullptr); }
  } unset;
  {
    Program program(tmp.path("config/settings.conf"));
    program.start({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.window));
    QApplication::processEvents();
    EXPECT_FALSE(pp::test::mapped("libQt6Multimedia"));
    EXPECT_FALSE(pp::test::mapped("libqt6keychain"));
    EXPECT_FALSE(QtDialogs::soundLoaded());
    EXPECT_FALSE(QtKeyring::loaded());

    program.dialogs.playSound(tmp.path("Zug.wav"));  // missing: the chime
    EXPECT_TRUE(pp::test::mapped("libQt6Multimedia"));
    EXPECT_FALSE(pp::test::mapped("libqt6keychain"));
    mailplay::mailPasswords().known(mailAccount("pop3", "bob", "127.0.0.1"));
    EXPECT_TRUE(pp::test::mapped("libqt6keychain"));
    EXPECT_TRUE(QtKeyring::loaded());
  }
}

// The icon read on demand gives the pictures an icon read at once gives,
// at each size it offers and at sizes between them.
TEST(ProgramStart, TheIconGivesItsPicturesAsIfReadAtOnce) {
  const QIcon icon = programIcon();
  ASSERT_FALSE(icon.isNull());
  QIcon atOnce;
  for (int side : {16, 32, 48, 64, 128, 256})
    atOnce.addFile(QString(":/icon/%1/org.example.Partiepost.png").arg(side), QSize(side, side));
  ASSERT_EQ(icon.availableSizes(), atOnce.availableSizes());
  for (int side : {16, 24, 32, 48, 64, 100, 128, 256}) {
    SCOPED_TRACE(side);
    const QImage want = atOnce.pixmap(side).toImage();
    ASSERT_FALSE(want.isNull());
    const QImage got = icon.pixmap(side).toImage();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

}  // namespace
}  // namespace pp::app
