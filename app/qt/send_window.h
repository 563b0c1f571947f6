#pragma once
// The Qt send window: shows the send window's model, forwards every user
// event to its handlers, and runs as a modal dialog until the model closes.

#include "mail_window.h"
#include "pp/mailplay/smtp_test_form.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace pp::app {

class SendWindow : public MailWindow {
 public:
  SendWindow(mailplay::TSmtpTestForm& form, QtEventLoop& loop, QWidget* parent = nullptr);
  ~SendWindow() override;

  // Places the window as the model says and runs it until it closes.
  void runModal();
  // Brings the widgets in line with the model.
  void sync();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Escape: as "Beenden"

 private:
  // Runs a handler of the model and shows what it changed.
  void run(const std::function<void()>& fn);
  QPlainTextEdit* memo(const char* name, const QString& hint, files::Memo& model);

  mailplay::TSmtpTestForm& form_;
  QComboBox* auth_ = nullptr;
  QComboBox* security_ = nullptr;
  QComboBox* presets_ = nullptr;
  QPushButton* test_ = nullptr;
  QPlainTextEdit *msg_ = nullptr, *attach_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton *senden_ = nullptr, *abort_ = nullptr, *quit_ = nullptr;
};

}  // namespace pp::app
