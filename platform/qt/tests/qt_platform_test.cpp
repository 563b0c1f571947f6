#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "pp/platform/controls.h"
#include "pp/platform/qt_dialogs.h"
#include "pp/platform/qt_event_loop.h"
#include "pp/testing/loaded_libraries.h"

namespace pp {
namespace {

// Spins Qt's loop until pred holds; bounded so a fault fails instead of hangs.
bool spinUntil(const std::function<bool()>& pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

TEST(QtEventLoop, TimersFireInsideAModalBoxAndErrorsDoNotStopTheLoop) {
  QtEventLoop loop;
  std::vector<std::string> errors;
  loop.setErrorHandler([&](const std::string& w) { errors.push_back(w); });
  QtDialogs dialogs;

  int ticks = 0;
  Timer timer(loop, 5);
  timer.onTimer = [&] {
    ++ticks;
    if (ticks == 2) throw std::runtime_error("Fehler im Takt");
    if (ticks == 6) {
      // Close the modal box from inside the timer, as a user would.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
    }
  };
  timer.setEnabled(true);
  dialogs.messageBox("wartet", "Partiepost", MsgIcon::Information, MsgButtons::Ok);
  EXPECT_GE(ticks, 6);
  EXPECT_EQ(errors, std::vector<std::string>{"Fehler im Takt"});
  timer.setEnabled(false);
  EXPECT_EQ(loop.liveHandles(), 0u);
}

TEST(QtEventLoop, PostedCallsRunInOrderFromAnyThread) {
  QtEventLoop loop;
  std::vector<int> seen;
  loop.post([&] { seen.push_back(1); });
  std::thread other([&] { loop.post([&] { seen.push_back(2); }); });
  other.join();
  loop.post([&] { seen.push_back(3); });
  EXPECT_TRUE(seen.empty());  // never inside the posting call
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(QtEventLoop, WatchesReportDataThenHangUp) {
  QtEventLoop loop;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::vector<unsigned> events;
  std::string got;
  EventLoop::Handle h = 0;
  h = loop.watchFd(sv[0], EventLoop::kRead, [&](unsigned ev) {
    events.push_back(ev);
    char buf[16];
    ssize_t n = ::read(sv[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    if (n <= 0) loop.unwatchFd(h);  // from inside its own callback
  });
  ASSERT_EQ(::write(sv[1], "zug", 3), 3);
  ASSERT_TRUE(spinUntil([&] { return got == "zug"; }));
  ::close(sv[1]);
  ASSERT_TRUE(spinUntil([&] { return loop.liveHandles() == 0; }));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), unsigned(EventLoop::kRead));
  EXPECT_TRUE(events.back() & EventLoop::kRead);
  ::close(sv[0]);
}

// Without "Zug.wav" the program's own chime plays; without an audio device
// or a session bus nothing blocks and nothing fails.
TEST(QtDialogs, AMissingSoundPlaysTheChimeAndNotificationsFailQuietly) {
  QtDialogs d;
  // The sound system comes with the first sound, not with the dialogs.
  EXPECT_FALSE(QtDialogs::soundLoaded());
  EXPECT_FALSE(pp::test::mapped("libQt6Multimedia"));
  d.playSound("/nonexistent/Zug.wav");
  EXPECT_TRUE(QtDialogs::soundLoaded());
  EXPECT_TRUE(pp::test::mapped("libQt6Multimedia"));
  ASSERT_FALSE(d.lastSoundFile().isEmpty());
  QFile f(d.lastSoundFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray head = f.read(12);
  EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE"));
  EXPECT_GT(f.size(), 1000);
  d.playSound("/nonexistent/Zug.wav");  // the chime is made once
  EXPECT_EQ(d.lastSoundFile(), f.fileName());
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  d.showNotification("Neuer Zug von Alice", "B E2 - E4");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  d.showNotification("Neuer Zug von Alice", "B E2 - E4");
  if (bus.isEmpty())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// Desktops read a notification's body as markup: a sender's link or picture
// must arrive as the characters the mail had.
TEST(QtDialogs, ANotificationBodyCarriesNoMarkup) {
  const std::pair<const char*, const char*> cases[] = {
      {"B E2 - E4", "B E2 - E4"},
      {"<a href=\"http://x.test\">Alice</a>", "&lt;a href=\"http://x.test\"&gt;Alice&lt;/a&gt;"},
      {"<img src=\"file:///etc/passwd\"/>", "&lt;img src=\"file:///etc/passwd\"/&gt;"},
      {"Tom &amp; Jerry & Co", "Tom &amp;amp; Jerry &amp; Co"},
      {"Grüße\nvon <b>Anna</b>", "Grüße\nvon &lt;b&gt;Anna&lt;/b&gt;"},
  };
  for (const auto& [plain, body] : cases) EXPECT_EQ(QtDialogs::notificationBody(plain).toStdString(), body) << plain;
}

TEST(QtDialogs, FilterInQtForm) {
  EXPECT_EQ(QtDialogs::qtFilter("Kalvorins Schach File|*.kvz").toStdString(), "Kalvorins Schach File (*.kvz)");
  EXPECT_EQ(QtDialogs::qtFilter("PNG|*.png|JPEG|*.jpg;*.jpeg").toStdString(), "PNG (*.png);;JPEG (*.jpg *.jpeg)");
  for (auto [entry, suffix] : {std::pair{"Kalvorins Schach File (*.kvz)", "kvz"}, {"JPEG (*.jpg *.jpeg)", "jpg"},
                                {"Alle (*)", ""}, {"Alle (*.*)", ""}, {"kaputt", ""}})
    EXPECT_EQ(QtDialogs::defaultSuffix(entry).toStdString(), suffix) << entry;
}

}  // namespace
}  // namespace pp
