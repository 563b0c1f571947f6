#include "receive_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "mail_choices.h"

namespace pp::app {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ReceiveWindow::ReceiveWindow(mailplay::TPOP3ExcercizerForm& model, QtEventLoop& loop, QWidget* parent)
    : MailWindow(loop, parent), model_(&model) {
  setObjectName("TPOP3ExcercizerForm");
  setWindowTitle(qs(model.Caption));
  auto* root = new QVBoxLayout(this);

  auto* fields = new QGridLayout;
  struct Field {
    const char* label;
    const char* name;
    Edit& edit;
    bool secret;
  };
  auto& m = model;
  const Field list[] = {
      {"POP3 Host", "HostEdit", m.HostEdit, false},     {"POP3 Port", "PortEdit", m.PortEdit, false},
      {"UserName", "UserNameEdit", m.UserNameEdit, false}, {"Password", "PassWordEdit", m.PassWordEdit, true},
      {"MsgNum", "MsgNumEdit", m.MsgNumEdit, false},    {"Lines", "MsgLinesEdit", m.MsgLinesEdit, false},
  };
  int i = 0;
  for (const Field& f : list) {
    fields->addWidget(new QLabel(f.label), i / 2, (i % 2) * 2);
    QLineEdit* e = field(f.name, f.edit);
    if (f.secret) e->setEchoMode(QLineEdit::Password);
    fields->addWidget(e, i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  security_ = securityChoice(m.Verschluesselung.items, this, [this](const std::string& t) {
    if (!model_ || syncing_) return;
    model_->Verschluesselung.text = t;
    guarded([this] { model_->VerschluesselungChange(); });
    sync();
  });
  presets_ = presetChoice(m.Anbieter.items, this, [this](const std::string& name) {
    if (!model_ || syncing_) return;
    model_->Anbieter.text = name;
    guarded([this] { model_->AnbieterChange(); });
    sync();
  });
  auto* test = new QPushButton(qs(m.VerbindungTesten.caption));
  test->setObjectName("VerbindungTesten");
  test->setToolTip(QString::fromUtf8("Verbinden, verschlüsseln und anmelden, ohne abzurufen oder zu löschen"));
  connect(test, &QPushButton::clicked, this, [this] {
    guarded([this] {
      if (model_) model_->VerbindungTestenClick();
    });
    sync();
  });
  fields->addWidget(new QLabel(QString::fromUtf8("Verschlüsselung")), 3, 0);
  fields->addWidget(security_, 3, 1);
  fields->addWidget(presets_, 3, 2);
  fields->addWidget(test, 3, 3);
  protocol_ = new QComboBox;
  protocol_->setObjectName("Protokoll");
  for (const std::string& item : m.Protokoll.items) protocol_->addItem(qs(item));
  protocol_->setToolTip(QString::fromUtf8("IMAP: Züge kommen sofort an und bleiben im Ordner \"") +
                        qs(m.MoveFolder) + QString::fromUtf8("\" auf dem Server"));
  connect(protocol_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (!model_ || syncing_) return;
    model_->Protokoll.text = t.toStdString();
    guarded([this] { model_->ProtokollChange(); });
    sync();
  });
  fields->addWidget(new QLabel(QString::fromUtf8("Protokoll")), 4, 0);
  fields->addWidget(protocol_, 4, 1);
  root->addLayout(fields);

  using F = mailplay::TPOP3ExcercizerForm;
  struct Cmd {
    const char* name;
    Button& button;
    void (F::*click)();
  };
  const Cmd cmds[] = {
      {"ConnectButton", m.ConnectButton, &F::ConnectButtonClick}, {"OpenButton", m.OpenButton, &F::OpenButtonClick},
      {"UserButton", m.UserButton, &F::UserButtonClick},          {"PassButton", m.PassButton, &F::PassButtonClick},
      {"ApopButton", m.ApopButton, &F::ApopButtonClick},          {"RpopButton", m.RpopButton, &F::RpopButtonClick},
      {"StatButton", m.StatButton, &F::StatButtonClick},          {"ListAllButton", m.ListAllButton, &F::ListAllButtonClick},
      {"ListButton", m.ListButton, &F::ListButtonClick},          {"UidlButton", m.UidlButton, &F::UidlButtonClick},
      {"RetrButton", m.RetrButton, &F::RetrButtonClick},          {"TopButton", m.TopButton, &F::TopButtonClick},
      {"DeleteButton", m.DeleteButton, &F::DeleteButtonClick},    {"NoopButton", m.NoopButton, &F::NoopButtonClick},
      {"LastButton", m.LastButton, &F::LastButtonClick},          {"ResetButton", m.ResetButton, &F::ResetButtonClick},
      {"QuitButton", m.QuitButton, &F::QuitButtonClick},          {"GetAllButton", m.GetAllButton, &F::GetAllButtonClick},
      {"NextButton", m.NextButton, &F::NextButtonClick},
  };
  auto* buttons = new QGridLayout;
  i = 0;
  for (const Cmd& c : cmds) {
    auto* b = new QPushButton(qs(c.button.caption));
    b->setObjectName(c.name);
    if (c.button.isDefault) b->setDefault(true);
    auto click = c.click;
    connect(b, &QPushButton::clicked, this, [this, click] {
      guarded([this, click] {
        if (model_) (model_->*click)();
      });
    });
    buttons->addWidget(b, i / 7, i % 7);
    ++i;
  }
  root->addLayout(buttons);

  info_ = new QLabel;
  info_->setObjectName("InfoLabel");
  info_->setTextFormat(Qt::PlainText);  // the server's words
  root->addWidget(info_);
  root->addWidget(logView(true), 1);
  resize(536, 420);
  sync();
}

void ReceiveWindow::sync() {
  if (!model_ || syncing_) return;
  syncing_ = true;
  const auto& m = *model_;
  showFields();
  if (info_->text() != qs(m.InfoLabel.caption)) info_->setText(qs(m.InfoLabel.caption));
  if (security_->currentText() != qs(m.Verschluesselung.text)) security_->setCurrentText(qs(m.Verschluesselung.text));
  if (protocol_->currentText() != qs(m.Protokoll.text)) protocol_->setCurrentText(qs(m.Protokoll.text));
  showLog(m.DisplayMemo.Lines);
  const bool wanted = m.Visible && !m.Minimized;
  if (wanted && !isVisible()) show();
  if (!wanted && isVisible()) hide();
  syncing_ = false;
}

void ReceiveWindow::closeEvent(QCloseEvent* e) {
  e->ignore();  // the model decides; sync() hides the window
  guarded([this] {
    if (model_ && model_->Visible) model_->Close();
  });
  sync();
}

void ReceiveWindow::reject() { close(); }

}  // namespace pp::app
