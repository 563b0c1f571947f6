#pragma once
// The Qt receive window "POP3 Excercizer" on its model: the POP3 settings,
// one button per command, the status line and the log. The main window makes
// one for the start-up receive window and one per receipt.

#include "mail_window.h"
#include "pp/mailplay/receive_window.h"

class QComboBox;
class QLabel;

namespace pp::app {

class ReceiveWindow : public MailWindow {
 public:
  ReceiveWindow(mailplay::TPOP3ExcercizerForm& model, QtEventLoop& loop, QWidget* parent = nullptr);

  // Brings the widgets in line with the model, and shows or hides the window.
  void sync();
  mailplay::TPOP3ExcercizerForm* model() const { return model_; }
  // The model is about to go; the window no longer touches it.
  void detach() {
    model_ = nullptr;
    forgetFields();
  }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Escape closes the window as its close box does

 private:
  mailplay::TPOP3ExcercizerForm* model_;
  QLabel* info_ = nullptr;
  QComboBox* security_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QComboBox* presets_ = nullptr;
};

}  // namespace pp::app
