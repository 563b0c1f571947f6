// Main for widget tests: a QApplication on the offscreen platform unless a
// display was chosen, and private configuration folders so a test never
// touches the user's settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string base = getenv("PP_TEST_TMP") ? getenv("PP_TEST_TMP") : "/tmp";
  std::string tmpl = base + "/qt-home-XXXXXX";
  (void)system(("mkdir -p '" + base + "'").c_str());
  if (mkdtemp(tmpl.data())) {
    setenv("HOME", tmpl.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmpl + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);  // mkdtemp made it 0700
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  (void)system(("rm -rf '" + tmpl + "'").c_str());
  return rc;
}
