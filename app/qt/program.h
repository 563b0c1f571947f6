#pragma once
// The program as one object: event loop, dialogs, the window model with the
// game-file layer wired in, and the Qt window. main() and the widget tests
// build it the same way.

#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main_window.h"
#include "pp/platform/qt_dialogs.h"

namespace pp::app {

class Program {
 public:
  // dialogs: null for the real ones; tests pass scripted ones.
  explicit Program(std::string settingsFile = SettingsStore::defaultFilePath(), Dialogs* dialogs = nullptr);
  ~Program();

  // FormCreate, then show the window, then FormShow with the arguments.
  void start(const std::vector<std::string>& args);

  QtEventLoop loop;
  std::unique_ptr<QtDialogs> qtDialogs;
  Dialogs& dialogs;
  TSchach_Form form;
  MainWindow window;
};

// The program's icon in its six sizes; a picture is read when it is asked for.
QIcon programIcon();

// Runs `then` once from the event loop, after the widget's first paint: for
// work the window need not wait for.
void afterFirstPaint(QWidget& widget, std::function<void()> then);

// The whole program; returns the exit code.
int runProgram(int argc, char** argv);

}  // namespace pp::app
