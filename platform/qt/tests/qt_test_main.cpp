// Main for widget tests: a QApplication on the offscreen platform unless a
// display was chosen, and private configuration folders so a test never
// touches the user's settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

#include "pp/testing/temp_dir.h"

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A home of its own, so nothing touches the real settings; mkdtemp's 0700
  // suits the runtime folder too.
  pp::test::TempDir home("qt-home");
  setenv("HOME", home.root().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.path("config").c_str(), 1);
  setenv("XDG_CACHE_HOME", home.path("cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.root().c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
