#include "program.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>
#include <functional>
#include <utility>
#include <cstdlib>
#include <exception>

#include "pp/mailplay/mail_account.h"
#include "pp/net/tls_session.h"
#include "pp/platform/qt_keyring.h"

namespace pp::app {

Program::Program(std::string settingsFile, Dialogs* d)
    : qtDialogs(d ? nullptr : std::make_unique<QtDialogs>()),
      dialogs(d ? *d : *qtDialogs),
      form(loop, dialogs, std::move(settingsFile)),
      window(form, loop) {
  if (qtDialogs) qtDialogs->setParent(&window);
  loop.setErrorHandler([this](const std::string& what) { dialogs.showException(what, kAppTitle); });
}

Program::~Program() { loop.setAfterCallback({}); }

void Program::start(const std::vector<std::string>& args) {
  loop.guarded([this] { form.FormCreate(); });
  // The system's CA store is read aside once the window is up, ready for
  // the first send or receipt (watched before the window shows: a load
  // that asks a question paints it inside FormShow).
  afterFirstPaint(window, [] { net::PreloadSystemTrust(); });
  window.fitToScreen();
  window.sync();
  if (form.windowState == WindowState::Maximized) window.showMaximized();
  else window.show();
  loop.guarded([&] { form.FormShow(args); });
}

namespace {
// The program's icon, its pictures decoded when a size is first asked for:
// decoding all six took some 3 ms of every start, and a window system
// without icons never asks.
class IconOnDemand final : public QIconEngine {
 public:
  static constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : kSizes) sizes << QSize(side, side);
    return sizes;
  }
  QIconEngine* clone() const override { return new IconOnDemand(*this); }
  QString key() const override { return QStringLiteral("IconOnDemand"); }

 private:
  const QIcon& icon() {
    if (icon_.isNull())
      for (int side : kSizes)
        icon_.addFile(QString(":/icon/%1/org.example.Partiepost.png").arg(side), QSize(side, side));
    return icon_;
  }
  QIcon icon_;
};

}  // namespace

QIcon programIcon() { return QIcon(new IconOnDemand); }

void afterFirstPaint(QWidget& widget, std::function<void()> then) {
  struct FirstPaint : QObject {
    std::function<void()> then;
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::Paint && then) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(this, [this, run = std::exchange(then, nullptr)] {
          run();
          deleteLater();
        }, Qt::QueuedConnection);
      }
      return false;
    }
  };
  auto* watcher = new FirstPaint;
  watcher->then = std::move(then);
  watcher->setParent(&widget);
  widget.installEventFilter(watcher);
}

namespace {
// Last line of defence: an exception thrown inside a Qt event handler that
// no handler of ours caught becomes the same error box, and the program
// goes on.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  std::function<void(const std::string&)> onError;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (onError) onError(e.what());
    } catch (...) {
      if (onError) onError("Unbekannter Fehler");
    }
    return false;
  }
};
}  // namespace

int runProgram(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setWindowIcon(programIcon());
  QApplication::setApplicationName(kAppTitle);
  // Lets the desktop match the window to its menu entry.
  QGuiApplication::setDesktopFileName("org.example.Partiepost");
  // The window speaks German; Qt's own dialogs (files, colours) should too.
  QTranslator qtGerman;
  if (qtGerman.load(QLocale(QLocale::German), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtGerman);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Mail passwords in the desktop's keyring (memory only where it has none);
  // its library is loaded when a password is first asked for.
  QtKeyring keyring;
  mailplay::setMailKeyring(&keyring);
  struct Unset {
    ~Unset() { mailplay::setMailKeyring(nullptr); }
  } unset;
  Program program;
  app.onError = [&program](const std::string& what) { program.dialogs.showException(what, kAppTitle); };
  // The games folder defaults to one in the user's documents folder.
  program.form.DocumentsFolder =
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toStdString();
  program.start(args);
  // For the start-up benchmark: end right after the window's first paint
  // (watched last, so it ends before anything else that waits for it).
  if (std::getenv("PP_EXIT_AFTER_FIRST_PAINT")) afterFirstPaint(program.window, [] { std::_Exit(0); });
  const int rc = QApplication::exec();
  app.onError = {};
  return rc;
}

}  // namespace pp::app
