#pragma once
// The Qt send window: shows the send window's model, forwards every user
// event to its handlers, and runs as a modal dialog until the model closes.

#include <QDialog>

#include "pp/mailplay/smtp_test_form.h"
#include "pp/platform/qt_event_loop.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pp::app {

class SendWindow : public QDialog {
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
  void run(const std::function<void()>& fn);
  QLineEdit* edit(const char* name, const QString& hint, Edit& model);
  QPlainTextEdit* memo(const char* name, const QString& hint, files::Memo& model);

  mailplay::TSmtpTestForm& form_;
  QtEventLoop& loop_;
  QLineEdit *host_ = nullptr, *port_ = nullptr, *user_ = nullptr, *pwd_ = nullptr;
  QLineEdit *from_ = nullptr, *to_ = nullptr, *subject_ = nullptr;
  QComboBox* auth_ = nullptr;
  QComboBox* security_ = nullptr;
  QComboBox* presets_ = nullptr;
  QPushButton* test_ = nullptr;
  QPlainTextEdit *msg_ = nullptr, *attach_ = nullptr, *log_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton *senden_ = nullptr, *abort_ = nullptr, *quit_ = nullptr;
  bool syncing_ = false;
};

}  // namespace pp::app
