#include "send_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "mail_choices.h"
#include "pp/platform/text.h"

namespace pp::app {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

void showMemo(QPlainTextEdit* w, const files::Memo& m) {
  if (textLines(str(w->toPlainText())) != m.Lines) w->setPlainText(qs(joined(m.Lines)));
}

QLabel* caption(const char* text, QWidget* buddy) {
  auto* l = new QLabel(QString::fromUtf8(text));
  l->setBuddy(buddy);
  return l;
}
}  // namespace

SendWindow::SendWindow(mailplay::TSmtpTestForm& form, QtEventLoop& loop, QWidget* parent)
    : MailWindow(loop, parent), form_(form) {
  setObjectName("TSmtpTestForm");
  setWindowTitle(qs(form_.Caption));
  auto* grid = new QGridLayout;
  auto* host = field("HostEdit", form_.HostEdit, "Mail server hostname or IP address");
  auto* port = field("PortEdit", form_.PortEdit, "Mail server port (should be smtp)");
  auto* user = field("UserName", form_.UserName, "Mail User-Name");
  auto* pwd = field("PWDEdit", form_.PWDEdit, "Mail Password");
  pwd->setEchoMode(QLineEdit::Password);
  auth_ = new QComboBox;
  auth_->setObjectName("smtpAuth");
  auth_->setToolTip("Mail Authentisierung");
  auth_->setEditable(true);
  for (const auto& item : form_.smtpAuth.items) auth_->addItem(qs(item));
  connect(auth_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (!syncing_) form_.smtpAuth.text = str(t);
  });
  security_ = securityChoice(form_.Verschluesselung.items, this, [this](const std::string& t) {
    if (syncing_) return;
    form_.Verschluesselung.text = t;
    run([this] { form_.VerschluesselungChange(); });
  });
  presets_ = presetChoice(form_.Anbieter.items, this, [this](const std::string& name) {
    if (syncing_) return;
    form_.Anbieter.text = name;
    run([this] { form_.AnbieterChange(); });
  });
  auto* from = field("FromEdit", form_.FromEdit, "Author's EMail");
  auto* to = field("ToEdit", form_.ToEdit, "Destinators, delimited by semicolons");
  auto* subject = field("SubjectEdit", form_.SubjectEdit, "Message subject");

  grid->addWidget(caption("SMTP Host", host), 0, 0);
  grid->addWidget(host, 0, 1);
  grid->addWidget(caption("Port", port), 0, 2);
  grid->addWidget(port, 0, 3);
  grid->addWidget(security_, 0, 4);
  grid->addWidget(presets_, 0, 5);
  grid->addWidget(caption("User-Name", user), 1, 0);
  grid->addWidget(user, 1, 1);
  grid->addWidget(caption("Passwort", pwd), 1, 2);
  grid->addWidget(pwd, 1, 3);
  grid->addWidget(auth_, 1, 4);
  grid->addWidget(caption("Von", from), 2, 0);
  grid->addWidget(from, 2, 1);
  grid->addWidget(caption("An", to), 2, 2);
  grid->addWidget(to, 2, 3, 1, 2);
  grid->addWidget(caption("Betreff", subject), 3, 0);
  grid->addWidget(subject, 3, 1, 1, 4);

  msg_ = memo("MsgMemo", "", form_.MsgMemo);
  msg_->setTabChangesFocus(false);
  attach_ = memo("FileAttachMemo", "Enter the attached file path, one per line", form_.FileAttachMemo);
  auto* pick = new QToolButton;
  pick->setObjectName("SpeedButton1");
  pick->setText("...");
  connect(pick, &QToolButton::clicked, this, [this] { run([this] { form_.SpeedButton1Click(); }); });
  auto* attachHead = new QHBoxLayout;
  attachHead->addWidget(caption("Dateien anhängen:", attach_));
  attachHead->addStretch(1);
  attachHead->addWidget(pick);
  auto* memos = new QGridLayout;
  memos->addWidget(caption("Nachrichten Text:", msg_), 0, 0);
  memos->addLayout(attachHead, 0, 1);
  memos->addWidget(msg_, 1, 0);
  memos->addWidget(attach_, 1, 1);
  memos->setColumnStretch(0, 2);
  memos->setColumnStretch(1, 1);

  auto button = [this](const char* name, const std::string& text, const char* hint, std::function<void()> fn) {
    auto* b = new QPushButton(qs(text));
    b->setObjectName(name);
    if (*hint) b->setToolTip(hint);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, fn] { run(fn); });
    return b;
  };
  senden_ = button("Senden", form_.Senden.caption, "", [this] { form_.SendenClick(); });
  abort_ = button("AbortButton", form_.AbortButton.caption, "Abort current operation and close",
                  [this] { form_.AbortButtonClick(); });
  quit_ = button("BitBtn1", form_.BitBtn1.caption, "", [this] { form_.BitBtn1Click(); });
  test_ = button("VerbindungTesten", form_.VerbindungTesten.caption, "Verbinden, verschlüsseln und anmelden, ohne zu senden",
                 [this] { form_.VerbindungTestenClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(senden_);
  buttons->addWidget(test_);
  buttons->addWidget(abort_);
  buttons->addStretch(1);
  buttons->addWidget(quit_);

  status_ = new QLabel;
  status_->setObjectName("StatusLabel");
  status_->setTextFormat(Qt::PlainText);  // the server's words
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* log = logView(false);
  log->setToolTip("This memo shows info messages");

  auto* root = new QVBoxLayout(this);
  root->addLayout(grid);
  root->addLayout(memos, 2);
  root->addLayout(buttons);
  root->addWidget(status_);
  root->addWidget(new QLabel("Status-Informationen"));
  root->addWidget(log, 1);

  form_.onChange = [this] { sync(); };
  form_.onClose = [this] { done(QDialog::Accepted); };
  sync();
}

SendWindow::~SendWindow() {
  form_.onChange = {};
  form_.onClose = {};
}

QPlainTextEdit* SendWindow::memo(const char* name, const QString& hint, files::Memo& model) {
  auto* w = new QPlainTextEdit;
  w->setObjectName(name);
  if (!hint.isEmpty()) w->setToolTip(hint);
  connect(w, &QPlainTextEdit::textChanged, this, [this, w, &model] {
    if (!syncing_) model.Lines = textLines(str(w->toPlainText()));
  });
  return w;
}

void SendWindow::run(const std::function<void()>& fn) {
  guarded(fn);
  sync();
}

void SendWindow::sync() {
  syncing_ = true;
  showFields();
  if (auth_->currentText() != qs(form_.smtpAuth.text)) auth_->setEditText(qs(form_.smtpAuth.text));
  if (security_->currentText() != qs(form_.Verschluesselung.text))
    security_->setCurrentText(qs(form_.Verschluesselung.text));
  test_->setEnabled(form_.VerbindungTesten.enabled);
  showMemo(msg_, form_.MsgMemo);
  showMemo(attach_, form_.FileAttachMemo);
  showLog(form_.DisplayMemo.Lines);
  status_->setText(qs(form_.StatusLabel.caption));
  QPalette pal = status_->palette();
  const Color c = form_.StatusLabel.fontColor;
  pal.setColor(QPalette::WindowText, QColor(c.red(), c.green(), c.blue()));
  status_->setPalette(pal);
  senden_->setEnabled(form_.Senden.enabled);
  syncing_ = false;
}

void SendWindow::runModal() {
  resize(form_.Width, form_.Height);
  move(form_.Left, form_.Top);
  if (form_.MsgMemoFocused) msg_->setFocus();
  exec();
}

void SendWindow::closeEvent(QCloseEvent* e) {
  // The title bar's close is "Beenden": QUIT, then the window goes.
  if (form_.Visible) run([this] { form_.BitBtn1Click(); });
  e->accept();
}

void SendWindow::reject() {
  if (form_.Visible) run([this] { form_.BitBtn1Click(); });
  if (isVisible()) QDialog::reject();
}

}  // namespace pp::app
