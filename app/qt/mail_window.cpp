#include "mail_window.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

namespace pp::app {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

QLineEdit* MailWindow::field(const char* name, Edit& model, const QString& hint) {
  auto* w = new QLineEdit;
  w->setObjectName(name);
  w->setMaxLength(static_cast<int>(kFieldLength));
  if (!hint.isEmpty()) w->setToolTip(hint);
  connect(w, &QLineEdit::textEdited, this, [this, w](const QString& t) {
    const auto it = std::find_if(fields_.begin(), fields_.end(), [w](const auto& f) { return f.first == w; });
    if (it != fields_.end()) it->second->text = t.toStdString();
  });
  fields_.emplace_back(w, &model);
  return w;
}

void MailWindow::showFields() {
  for (const auto& [w, e] : fields_) {
    if (w->text() != qs(e->text)) {
      w->setText(qs(e->text));
      w->setCursorPosition(0);
    }
    w->setEnabled(e->enabled);
  }
}

QPlainTextEdit* MailWindow::logView(bool wrap) {
  log_ = new QPlainTextEdit;
  log_->setObjectName("DisplayMemo");
  log_->setReadOnly(true);
  log_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  return log_;
}

void MailWindow::showLog(const std::vector<std::string>& lines) {
  // Fewer lines, or another line where the last shown one was: cleared since.
  if (lines.size() < shownLines_ || (shownLines_ > 0 && lines[shownLines_ - 1] != lastShownLine_)) {
    log_->clear();
    shownLines_ = 0;
  }
  for (; shownLines_ < lines.size(); ++shownLines_) log_->appendPlainText(qs(lines[shownLines_]));
  lastShownLine_ = shownLines_ > 0 ? lines[shownLines_ - 1] : std::string();
}

}  // namespace pp::app
