#pragma once
// The Qt receive window "POP3 Excercizer" on its model: the POP3 settings,
// one button per command, the status line and the log. The main window makes
// one for the start-up receive window and one per receipt.

#include <QDialog>
#include <array>
#include <functional>

#include "pp/mailplay/receive_window.h"
#include "pp/platform/qt_event_loop.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pp::app {

class ReceiveWindow : public QDialog {
 public:
  ReceiveWindow(mailplay::TPOP3ExcercizerForm& model, QtEventLoop& loop, QWidget* parent = nullptr);

  // Brings the widgets in line with the model, and shows or hides the window.
  void sync();
  mailplay::TPOP3ExcercizerForm* model() const { return model_; }
  // The model is about to go; the window no longer touches it.
  void detach() { model_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Escape closes the window as its close box does

 private:
  QLineEdit* edit(const char* name, Edit& model, bool secret = false);
  void run(const std::function<void()>& fn);

  mailplay::TPOP3ExcercizerForm* model_;
  QtEventLoop& loop_;
  std::vector<std::pair<QLineEdit*, Edit*>> edits_;
  QLabel* info_ = nullptr;
  QComboBox* security_ = nullptr;
  QComboBox* presets_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  std::size_t shownLines_ = 0;
  std::string lastShownLine_;
  bool syncing_ = false;
};

}  // namespace pp::app
