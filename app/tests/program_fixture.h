#pragma once
// A test that starts the whole program in a folder of its own, with its
// settings below that folder and headless dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>

#include "program.h"
#include "pp/testing/temp_dir.h"

namespace pp::app::test {

class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(const char* folder) : tmp_(folder) {}

  Program& start() {
    program_ = std::make_unique<Program>((dir_ / "config" / "settings.conf").string(), &dialogs_);
    program_->start({});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&program_->window));
    QApplication::processEvents();
    return *program_;
  }

  HeadlessDialogs dialogs_;
  pp::test::TempDir tmp_;
  std::filesystem::path dir_ = tmp_.root();
  pp::test::WorkingDir cwd_{dir_};
  // Last, so the program is gone before its folder is.
  std::unique_ptr<Program> program_;
};

}  // namespace pp::app::test
