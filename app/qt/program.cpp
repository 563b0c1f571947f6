#include "program.h"

#include <QApplication>
#include <QEvent>
#include <cstdlib>
#include <exception>

namespace pp::app {

struct FilesWiring {
  explicit FilesWiring(TSchach_Form&) {}
};

Program::Program(std::string settingsFile, Dialogs* d)
    : qtDialogs(d ? nullptr : std::make_unique<QtDialogs>()),
      dialogs(d ? *d : *qtDialogs),
      form(loop, dialogs, std::move(settingsFile)),
      files(std::make_unique<FilesWiring>(form)),
      window(form, loop) {
  if (qtDialogs) qtDialogs->setParent(&window);
  loop.setErrorHandler([this](const std::string& what) { dialogs.showException(what, kAppTitle); });
}

Program::~Program() { loop.setAfterCallback({}); }

void Program::start(const std::vector<std::string>& args) {
  loop.guarded([this] { form.FormCreate(); });
  window.fitToScreen();
  window.sync();
  if (form.windowState == WindowState::Maximized) window.showMaximized();
  else window.show();
  loop.guarded([&] { form.FormShow(args); });
}

int runProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kAppTitle);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Program program;
  // For the start-up benchmark: end right after the window's first paint.
  if (std::getenv("PP_EXIT_AFTER_FIRST_PAINT")) {
    struct FirstPaint : QObject {
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
          QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
      }
    };
    auto* watcher = new FirstPaint;
    watcher->setParent(&program.window);
    program.window.installEventFilter(watcher);
  }
  program.start(args);
  return app.exec();
}

}  // namespace pp::app
