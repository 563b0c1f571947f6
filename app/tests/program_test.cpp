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
#include "pp/net/tls_session.h"
#include "pp/platform/dialogs.h"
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

// Work left for after the first paint runs once, from the event loop, after
// the window has been painted; the program leaves the CA store for then.
TEST(ProgramStart, WhatWaitsForTheFirstPaintRunsOnceAfterIt) {
  QWidget widget;
  bool painted = false;
  int runs = 0;
  struct PaintSeen : QObject {
    bool* painted;
    explicit PaintSeen(bool* p) : painted(p) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) *painted = true;
      return false;
    }
  } seen(&painted);
  widget.installEventFilter(&seen);
  afterFirstPaint(widget, [&] {
    EXPECT_TRUE(painted);
    ++runs;
  });
  widget.resize(200, 100);
  widget.show();
  EXPECT_EQ(runs, 0) << "never inside show()";
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }));
  widget.repaint();
  widget.resize(300, 150);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(runs, 1);

  pp::test::TempDir tmp{"program-trust"};
  HeadlessDialogs dialogs;
  Program program(tmp.path("config/settings.conf"), &dialogs);
  program.start({});
  EXPECT_TRUE(QTest::qWaitFor([] { return net::SystemTrustReady(); }, 20000));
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
