#pragma once
// A test that starts the whole program in a folder of its own, with its
// settings below that folder and headless dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "program.h"
#include "pp/testing/temp_dir.h"

namespace pp::app::test {

class ProgramTest : public ::testing::Test {
 protected:
  // The folder is named after the test suite, so one left behind says whose it is.
  ProgramTest() : tmp_(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) {}

  Program& start() {
    program_ = std::make_unique<Program>(settingsFile_, &dialogs_);
    program_->start({});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&program_->window));
    QApplication::processEvents();
    return *program_;
  }
  QWidget* board() { return program_->window.boardWidget(); }
  // A real click on the centre of a square as the board is drawn now.
  void click(const char* square) {
    const BoardGeometry g = program_->form.board().geometry();
    ASSERT_EQ(g.width(), board()->width());
    ASSERT_EQ(g.height(), board()->height());
    PixelRect r = g.squareRect(square[0] - 'A' + 1, square[1] - '0');
    QTest::mouseClick(board(), Qt::LeftButton, {}, QPoint(r.left + r.width / 2, r.top + r.height / 2));
  }
  // The entry on top of a list: the newest.
  std::string newest(const char* list) {
    auto* w = program_->window.findChild<QListWidget*>(list);
    return w->count() ? w->item(0)->text().toStdString() : std::string();
  }
  // Mail from `from` to `to` through a send window whose settings file holds
  // `settings`.
  void mailSettings(const std::string& settings, const std::string& from, const std::string& to) {
    const std::string ini = (dir_ / "partiepost.ini").string();
    std::ofstream(ini) << settings;
    program_->form.sendIniPath = ini;
    program_->form.EmailMeineEdit.text = from;
    program_->form.EmailGegnerEdit().text = to;
  }
  // What one of the main window's labels shows.
  std::string text(const char* label) { return program_->window.findChild<QLabel*>(label)->text().toStdString(); }

  HeadlessDialogs dialogs_;
  pp::test::TempDir tmp_;
  std::filesystem::path dir_ = tmp_.root();
  pp::test::WorkingDir cwd_{dir_};
  std::string settingsFile_ = (dir_ / "config" / "settings.conf").string();
  // Last, so the program is gone before its folder is.
  std::unique_ptr<Program> program_;
};

}  // namespace pp::app::test
