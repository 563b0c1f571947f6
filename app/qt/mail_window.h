#pragma once
// What the send and receive windows have in common: a dialog over a mail
// window's model whose handlers run guarded on the loop, text fields that
// hand what is typed to the model's fields, and the model's log, which only
// grows between clears.

#include <QDialog>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pp/platform/controls.h"
#include "pp/platform/qt_event_loop.h"

class QLineEdit;
class QPlainTextEdit;

namespace pp::app {

class MailWindow : public QDialog {
 protected:
  MailWindow(QtEventLoop& loop, QWidget* parent) : QDialog(parent), loop_(loop) {}

  // Runs one of the model's handlers; an exception goes to the loop's error handler.
  void guarded(const std::function<void()>& fn) { loop_.guarded(fn); }

  // A text field for one of the model's fields, named as that field.
  QLineEdit* field(const char* name, Edit& model, const QString& hint = {});
  // Shows every field's text and whether it may be changed, as the model has them.
  void showFields();
  // The model is about to go: the fields no longer hand it what is typed.
  void forgetFields() { fields_.clear(); }

  // The read-only view of the model's log.
  QPlainTextEdit* logView(bool wrap);
  // Adds the lines that are new since the last call, or shows the whole log
  // afresh when it was cleared meanwhile.
  void showLog(const std::vector<std::string>& lines);

  bool syncing_ = false;  // while the widgets are brought in line with the model

 private:
  QtEventLoop& loop_;
  std::vector<std::pair<QLineEdit*, Edit*>> fields_;
  QPlainTextEdit* log_ = nullptr;
  std::size_t shownLines_ = 0;
  std::string lastShownLine_;
};

}  // namespace pp::app
