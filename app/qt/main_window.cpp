#include "main_window.h"

#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QPlainTextEdit>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "info_windows.h"
#include "send_window.h"

namespace pp::app {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
QColor qcolor(Color c) { return QColor(c.red(), c.green(), c.blue()); }

const char* const kHintSide = "mit Doppelklick können Sie die Zugfolge wechseln";
const char* const kHintClock = "anklicken um den Timer zu stoppen";
// The promotion pieces in the order the choice offers them
// (game::kUmwandlungsfiguren): the buttons' names and hints.
const char* const kPromotionNames[4] = {"Dame", "Turm", "Springer", "Laeufer"};
const char* const kPromotionHints[4] = {"Dame", "Turm", "Springer", "Läufer"};

QFrame* panel(const QString& name, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::NoFrame);
  return f;
}

void setLabel(QLabel* w, const Label& l, bool withBackground = false) {
  // A move text or a sender's name comes from outside: never markup.
  if (w->textFormat() != Qt::PlainText) w->setTextFormat(Qt::PlainText);
  QString t = qs(l.caption);
  if (w->text() != t) w->setText(t);
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, qcolor(l.fontColor));
  if (withBackground) pal.setColor(QPalette::Window, qcolor(l.color));
  w->setPalette(pal);
  w->setAutoFillBackground(withBackground);
}

void setList(QListWidget* w, const ListBox& l) {
  bool same = w->count() == static_cast<int>(l.items.size());
  for (int i = 0; same && i < w->count(); ++i) same = w->item(i)->text() == qs(l.items[static_cast<std::size_t>(i)]);
  if (!same) {
    w->clear();
    for (const auto& s : l.items) w->addItem(qs(s));
  }
}

void setEdit(QLineEdit* w, const Edit& e) {
  if (w->text() == qs(e.text)) return;
  w->setText(qs(e.text));
  w->setCursorPosition(0);  // a long address shows its start, not its end
}
}  // namespace

void ClickLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && onClick) onClick();
  QLabel::mousePressEvent(e);
}

MainWindow::MainWindow(TSchach_Form& form, QtEventLoop& loop, QWidget* parent)
    : QWidget(parent), form_(form), loop_(loop) {
  setObjectName("TSchach_Form");
  QFont f("Arial");
  f.setPixelSize(12);
  f.setBold(true);
  setFont(f);
  build();
  buildMenus();
  // The keyboard starts in the move field.
  moveField_->setFocus();
  BoardView& view = form_.board();
  view.loadPicture = [this](int series, const std::string& path) { pics_.load(series, path); };
  view.onChange = [this] {
    if (board_) board_->update();
  };
  form_.onChange = [this] { sync(); };
  form_.files().MessageForm.onShowModal = [this](files::TMessageForm& m) { showMessageForm(m); };
  form_.showSendWindow = [this](mailplay::TSmtpTestForm& m) {
    // Opened from inside a move: the window behind must show that move
    // while the player decides to send it.
    sync();
    SendWindow w(m, loop_, this);
    w.runModal();
  };
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    form_.ScreenWidth = screen->geometry().width();
    form_.ScreenHeight = screen->geometry().height();
  }
  startupReceive_ = new ReceiveWindow(form_.startupReceiveWindow(), loop_, this);
  // A receipt's window is modal while it shows; the main window waits for it
  // without a nested loop, so the model's timers and sockets run on.
  form_.onReceiptWindow = [this](mailplay::TPOP3ExcercizerForm& w) {
    receipt_ = new ReceiveWindow(w, loop_, this);
    receipt_->setWindowModality(Qt::ApplicationModal);
    receipt_->sync();
  };
  form_.onReceiptDone = [this](const mailplay::ReceiptResult&) {
    if (!receipt_) return;
    receipt_->detach();
    receipt_->hide();
    receipt_->deleteLater();
    receipt_ = nullptr;
  };
  loop_.setAfterCallback([this] { sync(); });
}

MainWindow::~MainWindow() {
  // The model outlives the widgets; it must not call into them any more.
  loop_.setAfterCallback({});
  form_.onReceiptWindow = {};
  form_.onReceiptDone = {};
  form_.onChange = {};
  form_.files().MessageForm.onShowModal = {};
  form_.showSendWindow = {};
  form_.board().onChange = {};
  form_.board().loadPicture = {};
  board_ = nullptr;
}

ClickLabel* MainWindow::clickLabel(const QString& name, const QString& text, const QString& hint,
                                   std::function<void()> fn) {
  auto* l = new ClickLabel(text);
  l->setObjectName(name);
  if (!hint.isEmpty()) l->setToolTip(hint);
  l->onClick = [this, fn] { run(fn); };
  return l;
}

QPushButton* MainWindow::pushButton(const QString& name, const QString& text, const QString& hint,
                                    std::function<void()> fn) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  if (!hint.isEmpty()) b->setToolTip(hint);
  connect(b, &QPushButton::clicked, this, [this, fn] { run(fn); });
  return b;
}

QToolButton* MainWindow::toolButton(const QString& name, const QString& glyph, const QString& hint,
                                    std::function<void()> fn) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(glyph);
  if (!hint.isEmpty()) b->setToolTip(hint);
  connect(b, &QToolButton::clicked, this, [this, fn] { run(fn); });
  return b;
}

QPushButton* MainWindow::button(const char* objectName) const { return findChild<QPushButton*>(objectName); }

void MainWindow::run(const std::function<void()>& fn) { loop_.guarded(fn); }

void MainWindow::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(buildCompactBar());
  root->addWidget(buildCompactPromotion());
  auto* middle = new BoardRowLayout;
  middle->setSpacing(0);
  middle->addWidget(buildBoard());
  middle->addWidget(buildSidePanel());
  // At least its width; in a wide window the width the board cannot use.
  panel1_->setMaximumWidth(QWIDGETSIZE_MAX);
  root->addLayout(middle, 1);
  root->addWidget(buildMailBar());
}

// The bar that replaces the side panel in the compact layout.
QWidget* MainWindow::buildCompactBar() {
  panel9_ = panel("Panel9", this);
  panel9_->setFixedHeight(form_.Panel9.height);
  auto* p9 = new QHBoxLayout(panel9_);
  p9->setContentsMargins(2, 0, 2, 0);
  p9->setSpacing(4);  // room for a move with check and its verdict at the narrowest
  p9->addWidget(toolButton("SpeedButton2", "▭", "", [this] { form_.SpeedButton2Click(); }));
  p9->addWidget(clickLabel("Label10", qs(form_.Label10.caption), kHintSide, [this] { form_.Label3Click(); }));
  p9->addWidget(label11_ = clickLabel("Label11", "", kHintClock, [this] { form_.Label5Click(); }));
  p9->addWidget(clickLabel("Label12", qs(form_.Label12.caption), kHintSide, [this] { form_.Label4Click(); }));
  p9->addWidget(label13_ = clickLabel("Label13", "", kHintClock, [this] { form_.Label6Click(); }));
  p9->addWidget(label7_ = new QLabel);
  p9->addWidget(label9_ = new QLabel, 1);
  label7_->setObjectName("Label7");
  label9_->setObjectName("Label9");
  // A long status is cut at the window's edge rather than widening the
  // window past its stored size.
  label9_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Without the right panel this is where a player learns that the game is
  // over, and why every move is now refused: the result, short enough for
  // the narrowest bar, and the whole line as its tooltip.
  p9->addWidget(stand9_ = new QLabel);
  stand9_->setObjectName("LabelStand9");
  stand9_->hide();
  return panel9_;
}

// A promotion is saved and mailed only once its piece is taken: without the
// right panel the choice and its "Annehmen" get a row under the compact bar
// while the choice is open.
QWidget* MainWindow::buildCompactPromotion() {
  promotion9_ = panel("Umwandlung9", this);
  promotion9_->setToolTip(qs(TSchach_Form::kUmwandlungsHinweis));
  promotion9_->setFixedHeight(24);
  auto* row = new QHBoxLayout(promotion9_);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(1);
  auto* label = new QLabel("Umwandlung:");
  label->setToolTip(promotion9_->toolTip());
  row->addWidget(label);
  for (std::size_t k = 0; k < 4; ++k) {
    const game::Art art = game::kUmwandlungsfiguren[k].art;
    auto* b = toolButton(QString("Umwandlung9") + kPromotionNames[k], "", QString::fromUtf8(kPromotionHints[k]),
                         [this, art] { form_.game().Umwandeln(art); });
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    promotionButtons9_[k] = b;
    row->addWidget(b);
  }
  button3Kompakt_ = pushButton("Button3Kompakt", qs(form_.game().Button3.caption), qs(TSchach_Form::kUmwandlungsHinweis),
                               [this] { form_.game().Button3Click(); });
  button3Kompakt_->setAutoDefault(false);
  row->addWidget(button3Kompakt_);
  row->addStretch(1);
  promotion9_->hide();
  return promotion9_;
}

QWidget* MainWindow::buildBoard() {
  auto& g = form_.game();
  board_ = new BoardWidget(form_.board(), g.state(), pics_, this);
  board_->onClick = [this](int x, int y) { run([this, x, y] { form_.moveInput().boardClick(x, y); }); };
  board_->onMenu = [this](const QPoint& at) { popup1_->exec(at); };
  board_->onResize = [this](int w, int h) {
    run([this, w, h] { form_.FormResize(w, h); });
  };
  MoveInput& in = form_.moveInput();
  board_->cursor = [&in] { return in.cursor; };
  board_->onKey = [this](QKeyEvent* e) {
    MoveInput& m = form_.moveInput();
    bool done = true;
    switch (e->key()) {
      case Qt::Key_Left: run([&] { m.moveCursor(-1, 0); }); break;
      case Qt::Key_Right: run([&] { m.moveCursor(1, 0); }); break;
      case Qt::Key_Up: run([&] { m.moveCursor(0, 1); }); break;
      case Qt::Key_Down: run([&] { m.moveCursor(0, -1); }); break;
      case Qt::Key_Space: case Qt::Key_Return: case Qt::Key_Enter:
        run([&] { m.waiting() && e->key() != Qt::Key_Space ? m.confirm() : m.pick(); });
        break;
      case Qt::Key_Escape: run([&] { m.escape(); }); break;
      default:
        done = e->text().size() == 1 && e->modifiers() == Qt::NoModifier;
        if (done) run([&] { done = m.promotionLetter(e->text().at(0).toLatin1()); });
    }
    return done;
  };
  board_->squareSpeech = [this](game::Square sq) { return qs(form_.moveInput().squareSpeech(sq)); };
  board_->boardSpeech = [this] {
    return qs(form_.moveInput().boardSpeech(form_.amZugText(), form_.standText()));
  };
  return new BoardArea(board_, buildMoveRow(), this);
}

namespace {
// The move field: Enter, Tab and Escape are its own, not the window's.
class MoveField : public QLineEdit {
 public:
  std::function<void()> onEnter, onTab, onEscape;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const std::function<void()>* fn = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ? &onEnter
                                        : k->key() == Qt::Key_Tab                               ? &onTab
                                        : k->key() == Qt::Key_Escape                            ? &onEscape
                                                                                                : nullptr;
      if (fn && *fn && !(k->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        e->accept();
        if (e->type() == QEvent::KeyPress) (*fn)();
        return true;
      }
    }
    return QLineEdit::event(e);
  }
};
}  // namespace

QWidget* MainWindow::buildMoveRow() {
  MoveInput& in = form_.moveInput();
  auto* row = panel("PanelZug", this);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  auto* label = new QLabel(qs(in.LabelZug.caption));
  label->setObjectName("LabelZug");
  auto* field = new MoveField;
  moveField_ = field;
  field->setObjectName("Zugfeld");
  field->setMaxLength(40);
  field->setToolTip(qs(MoveInput::kFieldHelp));
  label->setBuddy(field);
  connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { form_.moveInput().Zugfeld.text = t.toStdString(); });
  field->onEnter = [this] { run([this] { form_.moveInput().enter(); }); };
  field->onTab = [this] { run([this] { form_.moveInput().complete(); }); };
  field->onEscape = [this] { run([this] { form_.moveInput().escape(); }); };
  confirmButton_ = pushButton("ZugBestaetigen", qs(in.ZugBestaetigen.caption), "", [this] { form_.moveInput().confirm(); });
  confirmButton_->setAutoDefault(false);
  for (QWidget* w : std::initializer_list<QWidget*>{label, field, confirmButton_}) w->setFixedHeight(BoardArea::kBelowHeight);
  lay->addWidget(label);
  lay->addWidget(field, 1);
  lay->addWidget(confirmButton_);
  confirmButton_->hide();
  in.onChange = [this] { sync(); };
  return row;
}

// The right panel, top to bottom.
QWidget* MainWindow::buildSidePanel() {
  panel1_ = panel("Panel1", this);
  panel1_->setFixedWidth(form_.Panel1().width);
  auto* p1 = new QVBoxLayout(panel1_);
  p1->setContentsMargins(0, 0, 0, 0);
  p1->setSpacing(0);

  p1->addWidget(buildMovePanel());
  buildStatusLines(p1);
  p1->addWidget(buildPromotionPanel());
  p1->addLayout(buildMoveLists(), 1);
  p1->addWidget(buildOptionsPanel());
  return panel1_;
}

// The move and its verdict, the file buttons, the move count and the clocks.
QWidget* MainWindow::buildMovePanel() {
  auto& g = form_.game();
  auto* panel2 = panel("Panel2", panel1_);
  panel2->setFixedHeight(form_.Panel2.height);
  auto* p2 = new QVBoxLayout(panel2);
  p2->setContentsMargins(2, 0, 2, 0);
  p2->setSpacing(0);
  auto* panel7 = panel("Panel7", panel2);
  panel7->setFixedHeight(form_.Panel7.height);
  auto* p7 = new QHBoxLayout(panel7);
  p7->setContentsMargins(0, 0, 0, 0);
  p7->addWidget(label1_ = new QLabel);
  p7->addWidget(label2_ = new QLabel, 1);
  label1_->setObjectName("Label1");
  label2_->setObjectName("Label2");
  button3_ = pushButton("Button3", qs(g.Button3.caption), "", [this] { form_.game().Button3Click(); });
  button3_->setDefault(true);
  button3_->setAutoDefault(false);
  // The default button of the window: Enter presses it while it is shown.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
      if (button3_->isVisible())
        button3_->click();
      else if (button3Kompakt_->isVisible())
        button3Kompakt_->click();
      else if (form_.moveInput().waiting())
        run([this] { form_.moveInput().confirm(); });
    });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { run([this] { form_.moveInput().escape(); }); });
  p7->addWidget(button3_);
  p2->addWidget(panel7);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  row->addWidget(pushButton("Button5", qs(form_.Button5.caption), "Speichern einer Partie oder Anlegen einer neuen Spieldatei.",
                            [this] { form_.files().Button5Click(); }));
  row->addWidget(pushButton("Button6", qs(form_.Button6.caption),
                            "Laden eines gespeicherten Spieles oder Zugriff auf eine gemeinsame Spieldatei",
                            [this] { form_.files().Button6Click(); }));
  row->addWidget(pushButton("Button7", qs(form_.Button7.caption), "Einen Zug zurück nehmen", [this] { form_.files().Button7Click(); }));
  auto* sb4 = toolButton("SpeedButton4", "i", "", [this] { SpeedButton4Click(); });
  auto* popup2 = new QMenu(sb4);
  popup2->setObjectName("PopupMenu2");
  popup2->addAction("&Info anzeigen", this, [this] { run([this] { SpeedButton4Click(); }); });
  sb4->setMenu(popup2);
  sb4->setPopupMode(QToolButton::MenuButtonPopup);
  row->addWidget(sb4);
  row->addWidget(toolButton("SpeedButton3", "✉", "Email-Schach-Leiste verbergen/darstellen",
                            [this] { form_.SpeedButton3Click(); }));
  row->addWidget(toolButton("SpeedButton1", "▣", "", [this] { form_.SpeedButton1Click(); }));
  p2->addLayout(row);
  panel6_ = panel("Panel6", panel2);
  panel6_->setFixedHeight(24);
  panel6_->setFrameShape(QFrame::StyledPanel);
  auto* p6 = new QHBoxLayout(panel6_);
  p6->setContentsMargins(4, 0, 4, 0);
  p6->addWidget(panel6Caption_ = new QLabel);
  panel6Caption_->setObjectName("Panel6Caption");
  p6->addWidget(clickLabel("Label3", qs(form_.Label3.caption), kHintSide, [this] { form_.Label3Click(); }));
  p6->addWidget(label5_ = clickLabel("Label5", "", kHintClock, [this] { form_.Label5Click(); }));
  p6->addWidget(clickLabel("Label4", qs(form_.Label4.caption), kHintSide, [this] { form_.Label4Click(); }));
  p6->addWidget(label6_ = clickLabel("Label6", "", kHintClock, [this] { form_.Label6Click(); }));
  p2->addWidget(panel6_);
  return panel2;
}

void MainWindow::buildStatusLines(QVBoxLayout* p1) {
  // Whose turn it is under the clocks, and why a move was refused.
  auto statusLine = [&](const char* panelName, const char* labelName) {
    auto* line = panel(panelName, panel1_);
    line->setFixedHeight(20);
    auto* lay = new QHBoxLayout(line);
    lay->setContentsMargins(4, 0, 4, 0);
    auto* l = new QLabel;
    l->setObjectName(labelName);
    // A long text is cut at the panel's edge instead of widening it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lay->addWidget(l);
    p1->addWidget(line);
    return l;
  };
  amZug_ = statusLine("Panel10", "LabelAmZug");
  grund_ = statusLine("Panel11", "LabelGrund");
  // Mate, stalemate or a draw, apart from the move verdict in Label2.
  stand_ = statusLine("Panel13", "LabelStand");
  QPalette red = grund_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  grund_->setPalette(red);

}

QWidget* MainWindow::buildPromotionPanel() {
  // The promotion pieces to pick one directly, while a choice runs.
  promotion_ = panel("Panel12", panel1_);
  auto* p12 = new QGridLayout(promotion_);
  p12->setContentsMargins(4, 2, 4, 2);
  p12->setVerticalSpacing(2);
  for (int k = 0; k < 4; ++k) {
    const game::Art art = game::kUmwandlungsfiguren[static_cast<std::size_t>(k)].art;
    auto* b = toolButton(QString("Umwandlung") + kPromotionNames[k], "", QString::fromUtf8(kPromotionHints[k]),
                         [this, art] { form_.game().Umwandeln(art); });
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    promotionButtons_[static_cast<std::size_t>(k)] = b;
    p12->addWidget(b, 0, k);
  }
  auto* hint = new QLabel(qs(TSchach_Form::kUmwandlungsHinweis));
  hint->setObjectName("UmwandlungHinweis");
  hint->setWordWrap(true);
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  p12->addWidget(hint, 1, 0, 1, 5);
  p12->setColumnStretch(4, 1);
  promotion_->hide();
  return promotion_;
}

QLayout* MainWindow::buildMoveLists() {
  auto* lists = new QHBoxLayout;
  lists->setSpacing(0);
  list1_ = new QListWidget;
  list1_->setObjectName("ListBox1");
  list2_ = new QListWidget;
  list2_->setObjectName("ListBox2");
  for (auto* l : {list1_, list2_}) l->setMinimumHeight(20);
  auto* panel4 = panel("Panel4", panel1_);
  panel4->setFixedWidth(form_.Panel4.width);
  auto* panel5 = panel("Panel5", panel1_);
  panel5->setFixedWidth(form_.Panel5.width);
  lists->addWidget(panel4);
  lists->addWidget(list1_, 1);
  lists->addWidget(list2_, 1);
  lists->addWidget(panel5);
  return lists;
}

// Turning the board, Save/Load, export and a new game.
QWidget* MainWindow::buildOptionsPanel() {
  auto* panel3 = panel("Panel3", panel1_);
  panel3->setFixedHeight(form_.Panel3.height);
  auto* p3 = new QGridLayout(panel3);
  p3->setContentsMargins(4, 0, 4, 0);
  p3->setVerticalSpacing(0);
  check1_ = new QCheckBox(qs(form_.game().CheckBox1.caption));
  check1_->setObjectName("CheckBox1");
  connect(check1_, &QCheckBox::clicked, this, [this](bool on) { run([this, on] { form_.game().CheckBox1.setChecked(on); }); });
  check2_ = new QCheckBox(qs(form_.game().CheckBox2.caption));
  check2_->setObjectName("CheckBox2");
  check2_->setToolTip(
      "Mit dieser Markierung können Sie Ihr Spiel automatisch sichern und auch übers Netzwerk spielen. Das Netzspiel "
      "kann beginnen, sobald ein zweiter Spieler die Datei öffnet und auch die Funktion Save/Load nutzt.");
  connect(check2_, &QCheckBox::clicked, this, [this](bool on) { run([this, on] { form_.game().CheckBox2.setChecked(on); }); });
  p3->addWidget(check1_, 0, 0);
  p3->addWidget(check2_, 1, 0);
  p3->addWidget(pushButton("Button4", qs(form_.Button4.caption), "Schachbrett speichern, kopieren oder per Email versenden",
                           [this] { Button4Click(); }), 0, 1);
  p3->addWidget(pushButton("Button2", qs(form_.Button2.caption), "", [this] {
                  if (form_.confirmDiscard("Trotzdem ein neues Spiel beginnen?")) form_.game().Button2Click();
                }), 1, 1);
  return panel3;
}

// Names, addresses, sending and receiving.
QWidget* MainWindow::buildMailBar() {
  auto& g = form_.game();
  panel8_ = panel("Panel8", this);
  panel8_->setFixedHeight(form_.Panel8.height);
  panel8_->setFrameShape(QFrame::StyledPanel);
  auto* p8 = new QGridLayout(panel8_);
  p8->setContentsMargins(4, 2, 4, 2);
  p8->setVerticalSpacing(2);
  p8->addWidget(clickLabel("Ich", qs(form_.Ich.caption), "", [this] { form_.Label3Click(); }), 0, 0);
  edit1_ = new QLineEdit;
  edit1_->setObjectName("Edit1");
  edit1_->setToolTip("Hier schreiben Sie Ihren Namen hin");
  mineEdit_ = new QLineEdit;
  mineEdit_->setObjectName("EmailMeineEdit");
  mineEdit_->setToolTip(
      "Hier Ihre Email für Email-Schach. Am besten verwenden Sie eine Email-Adresse, welche Sie nur fürs "
      "Schachspielen verwenden");
  edit3_ = new QLineEdit;
  edit3_->setObjectName("Edit3");
  edit3_->setToolTip("Name des Gegners");
  theirsEdit_ = new QLineEdit;
  theirsEdit_->setObjectName("EmailGegnerEdit");
  theirsEdit_->setToolTip("Email-Adresse Ihres Schach-Gegners");
  // Texts are cut at 255 characters, like every fixed text field here.
  for (auto* e : {edit1_, mineEdit_, edit3_, theirsEdit_}) e->setMaxLength(255);
  connect(edit1_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.Edit1.text = t.toStdString(); });
  connect(mineEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.EmailMeineEdit.text = t.toStdString(); });
  connect(edit3_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.Edit3.text = t.toStdString(); });
  connect(theirsEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.EmailGegnerEdit().text = t.toStdString(); });
  // Wide enough for an address; the names give way first.
  const int addressWidth = QFontMetrics(font()).horizontalAdvance("schachfreund@example.org") + 12;
  for (auto* e : {mineEdit_, theirsEdit_}) e->setMinimumWidth(addressWidth);
  for (auto* e : {edit1_, edit3_}) e->setMinimumWidth(60);
  p8->setVerticalSpacing(1);
  p8->addWidget(edit1_, 0, 1);
  p8->addWidget(mineEdit_, 0, 2);
  p8->addWidget(clickLabel("Label8", qs(form_.Label8.caption), "", [this] { form_.Label4Click(); }), 1, 0);
  p8->addWidget(edit3_, 1, 1);
  p8->addWidget(theirsEdit_, 1, 2);
  check3_ = new QCheckBox(qs(g.CheckBox3.caption));
  check3_->setObjectName("CheckBox3");
  connect(check3_, &QCheckBox::clicked, this, [this](bool on) { run([this, on] { form_.game().CheckBox3.setChecked(on); }); });
  // The check box and the status line in a row of their own, under the fields.
  p8->addWidget(check3_, 2, 0, 1, 2);
  label14_ = new QLabel;
  label14_->setObjectName("Label14");
  label14_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  p8->addWidget(label14_, 2, 2, 1, 2);
  p8->addWidget(pushButton("BitBtn2", qs(form_.BitBtn2.caption),
                           "Senden Sie die Schachpartie an Ihren \"Gegner\", vorher können Sie noch einen Gruß "
                           "hinzufügen und dann \"Senden\" anklicken",
                           [this] { if (form_.game().BitBtn2Click) form_.game().BitBtn2Click(); }), 0, 3);
  p8->addWidget(pushButton("BitBtn1", qs(form_.BitBtn1.caption),
                           "Überprüfen Sie Ihre \"Schach-Email-Adresse\" auf neue \"Email-Schach-Züge\", nur diese werden "
                           "geladen und vom Server gelöscht",
                           [this] { form_.BitBtn1Click(); }), 1, 3);
  speed6_ = toolButton("SpeedButton6", "▶", "Aktivieren des automatischen Emailempfangs",
                       [this] { form_.SpeedButton6Click(); });
  speed5_ = toolButton("SpeedButton5", "■", "Deaktivieren des automatischen Emailempfangs",
                       [this] { form_.SpeedButton5Click(); });
  p8->addWidget(speed6_, 0, 4);
  p8->addWidget(speed5_, 0, 4);
  p8->addWidget(pushButton("Button8", qs(form_.Button8.caption), "", [this] { Button8Click(); }), 1, 4);
  // Beside the status line; it takes the column's width and adds none.
  auto* games = pushButton("PartienButton", "Partien", "Die Partien im Spielordner: wer am Zug ist, Bedenkzeit, Archiv",
                           [this] { showGamesWindow(); });
  games->setSizePolicy(QSizePolicy::Ignored, games->sizePolicy().verticalPolicy());
  p8->addWidget(games, 2, 4);
  for (int row = 0; row < 3; ++row) p8->setRowMinimumHeight(row, 0);
  p8->setColumnStretch(1, 1);
  p8->setColumnStretch(2, 3);
  return panel8_;
}

void MainWindow::buildMenus() {
  popup1_ = new QMenu(this);
  popup1_->setObjectName("PopupMenu1");
  BoardView& v = form_.board();
  auto add = [this](MenuItem& item, const char* name, std::function<void()> fn, bool checkable) {
    if (item.caption == "-") {
      popup1_->addSeparator();
      return;
    }
    QAction* a = popup1_->addAction(qs(item.caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, fn] { run(fn); });
    menuItems_.push_back({a, &item});
  };
  add(v.Schachbrettfarbe1, "Schachbrettfarbe1", [this] { form_.board().Schachbrettfarbe1Click(form_.dialogs()); }, false);
  add(v.SchachbrettWeisseFelder1, "SchachbrettWeisseFelder1",
      [this] { form_.board().SchachbrettWeisseFelder1Click(form_.dialogs()); }, false);
  add(v.N1, "N1", {}, false);
  add(v.FigurenVariante11, "FigurenVariante11", [this] { form_.board().FigurenVariante11Click(); }, true);
  add(v.FigurenVariante21, "FigurenVariante21", [this] { form_.board().FigurenVariante21Click(); }, true);
  add(v.FigurenVariante31, "FigurenVariante31", [this] { form_.board().FigurenVariante31Click(); }, true);
  add(v.Figurengreanpassen1, "Figurengreanpassen1", [this] { form_.board().Figurengreanpassen1Click(); }, true);
  add(v.N2, "N2", {}, false);
  add(v.Zugeprfen1, "Zugeprfen1", [this] { form_.game().Zugeprfen1Click(); }, true);
  add(v.Koordinatenanzeigen1, "Koordinatenanzeigen1", [this] { form_.board().Koordinatenanzeigen1Click(); }, true);
  add(v.Zugziele1, "Zugziele1", [this] { form_.board().Zugziele1Click(); }, true);
  add(form_.moveInput().Zugbestaetigen1, "Zugbestaetigen1", [this] {
    MenuItem& item = form_.moveInput().Zugbestaetigen1;
    item.checked = !item.checked;
    // Switched off, a waiting move goes out as made.
    if (!item.checked) form_.moveInput().confirm();
  }, true);
  popup1_->addSeparator();
  add(form_.PGNspeichern1, "PGNspeichern1", [this] { form_.PGNspeichern1Click(); }, false);
  add(form_.PGNladen1, "PGNladen1", [this] { form_.PGNladen1Click(); }, false);
  popup1_->addSeparator();
  // The games in the folder, and a new one with the opponent of the mail bar.
  QAction* games = popup1_->addAction("Partien…");
  games->setObjectName("Partien1");
  connect(games, &QAction::triggered, this, [this] { showGamesWindow(); });
  QAction* fresh = popup1_->addAction("Neue Partie");
  fresh->setObjectName("NeuePartie1");
  connect(fresh, &QAction::triggered, this, [this] { run([this] { form_.newGameWith({}); }); });
}

void MainWindow::showGamesWindow() {
  if (!games_) {
    games_ = new GamesListWindow(form_.gamesList(), this);
    games_->setWindowFlag(Qt::Window);
    games_->setObjectName("GamesListWindow");
    games_->setWindowTitle("Partien");
    games_->onChosen = [this](const std::string& file) { run([this, file] { form_.openGame(file); }); };
  }
  form_.refreshGames();
  games_->sync();
  games_->show();
  games_->raise();
  games_->activateWindow();
}

void MainWindow::applyGeometry() {
  // Only what the model itself set (stored values, a layout switch): a size
  // the user gave the window stays.
  if (appliedRevision_ == form_.geometryRevision) return;
  if (form_.windowState == WindowState::Minimized || isMaximized()) return;
  appliedRevision_ = form_.geometryRevision;
  // The panels shown or hidden just now must count for the minimum size
  // before the resize is clamped to it.
  if (layout()) layout()->activate();
  // Taken first: the resize below already reports back into the model.
  const QSize want(form_.Width, form_.Height);
  const QPoint at(form_.Left, form_.Top);
  // Also before maximizing: it is the size the window returns to.
  if (size() != want) resize(want);
  if (pos() != at) move(at);
  if (form_.windowState == WindowState::Maximized) {
    if (isVisible()) showMaximized();
    return;
  }
  // The window may not go below its minimum: the model keeps what it got,
  // so the next switch starts from the real size.
  recordGeometry();
}

void MainWindow::recordGeometry() {
  if (form_.windowState != WindowState::Normal || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized |
                                                                    Qt::WindowFullScreen)))
    return;
  form_.Width = width();
  form_.Height = height();
  form_.Left = x();
  form_.Top = y();
}

void MainWindow::fitToScreen() {
  // Stored geometry from another screen setup must not put the window where
  // nobody can see it: keep it on a screen, and no larger than that screen.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Stored values may be anything a settings file holds; bring them into a
  // range where the sums below cannot overflow before using them.
  const int left = std::clamp(form_.Left, -kFarGeometry, kFarGeometry);
  const int top = std::clamp(form_.Top, -kFarGeometry, kFarGeometry);
  const int width = std::clamp(form_.Width, 100, kFarGeometry), height = std::clamp(form_.Height, 100, kFarGeometry);
  QRect want(left, top, width, height);
  if (QScreen* at = QGuiApplication::screenAt(want.center())) screen = at;
  const QRect avail = screen->availableGeometry();
  if (avail.isEmpty()) return;
  want.setWidth(std::min(want.width(), std::max(100, avail.width())));
  want.setHeight(std::min(want.height(), std::max(100, avail.height())));
  if (!avail.intersects(want) || !avail.contains(want.center())) want.moveTopLeft(avail.topLeft() + QPoint(211, 124));
  if (!avail.contains(want.center())) want.moveTopLeft(avail.topLeft());
  form_.Left = want.left();
  form_.Top = want.top();
  form_.Width = want.width();
  form_.Height = want.height();
  ++form_.geometryRevision;
}

void MainWindow::sync() {
  if (syncing_) return;
  syncing_ = true;
  auto& g = form_.game();
  const auto& s = g.state();
  setWindowTitle(qs(form_.Caption));
  panel9_->setVisible(form_.Panel9.visible);
  panel1_->setVisible(form_.Panel1().visible);
  panel8_->setVisible(form_.Panel8.visible);
  applyGeometry();

  setLabel(label1_, s.Label1);
  setLabel(label2_, s.Label2);
  setLabel(label7_, s.Label7);
  setLabel(label9_, s.Label9);
  panel6Caption_->setText(qs(s.Panel6.caption));
  setLabel(label5_, g.Label5, true);
  setLabel(label6_, g.Label6, true);
  setLabel(label11_, g.Label11, true);
  setLabel(label13_, g.Label13, true);
  setLabel(label14_, form_.Label14);
  stand_->setText(qs(form_.standText()));
  stand9_->setText(qs(form_.ergebnisText()));
  stand9_->setToolTip(stand9_->text().isEmpty() ? QString() : stand_->text());
  stand9_->setVisible(!stand9_->text().isEmpty());
  // A long status is cut in the bar; a tooltip would read markup in it.
  label14_->setToolTip(label14_->text().isEmpty() ? QString()
                                                  : Qt::convertFromPlainText(label14_->text(), Qt::WhiteSpaceNormal));
  button3_->setVisible(g.Button3.visible);
  amZug_->setText(qs(form_.amZugText()));
  grund_->setText(qs(form_.moveInput().refusalLine(form_.grundText())));
  {
    const MoveInput& in = form_.moveInput();
    if (moveField_->text() != qs(in.Zugfeld.text)) moveField_->setText(qs(in.Zugfeld.text));
    confirmButton_->setVisible(in.waiting());
  }
  const bool choosing = g.Timer1.enabled();
  const bool compactChoice = choosing && form_.Panel9.visible;
  if (choosing && !promotion_->isVisible() && !promotion9_->isVisible()) {
    // In the promoting side's colours, the pieces as the board draws them.
    const bool white = s.Umwandlungsstufe <= 5;
    for (std::size_t k = 0; k < game::kUmwandlungsfiguren.size(); ++k) {
      const int series = static_cast<int>(game::kUmwandlungsfiguren[k].art) + (white ? 0 : 6);
      // Twice the size too, which a high-density screen takes.
      QIcon icon;
      for (int side : {16, 24, 48}) icon.addPixmap(QPixmap::fromImage(pics_.picture(series, side)));
      promotionButtons_[k]->setIcon(icon);
      promotionButtons9_[k]->setIcon(icon);
    }
  }
  promotion_->setVisible(choosing);
  promotion9_->setVisible(compactChoice);
  button3Kompakt_->setVisible(compactChoice && g.Button3.visible);
  setList(list1_, s.ListBox1);
  setList(list2_, s.ListBox2);
  // The handlers mark where the keyboard focus goes; it moves only when that
  // mark changes, so a clock tick never pulls the focus out of an edit.
  QWidget* focusTarget = g.Button3.visible && g.Button3.focused ? static_cast<QWidget*>(button3_)
                         : s.ListBox1.focused                   ? list1_
                         : s.ListBox2.focused                   ? list2_
                                                                : nullptr;
  if (focusTarget != lastFocus_) {
    lastFocus_ = focusTarget;
    // A move typed or played by keyboard keeps the keyboard where it is.
    const bool keyboard = moveField_->hasFocus() || (board_->hasFocus() && board_->keyboardInUse());
    if (focusTarget && panel1_->isVisible() && !keyboard) focusTarget->setFocus();
  }
  check1_->setChecked(g.CheckBox1.checked());
  check2_->setChecked(g.CheckBox2.checked());
  check3_->setChecked(g.CheckBox3.checked());
  setEdit(edit1_, form_.Edit1);
  setEdit(mineEdit_, form_.EmailMeineEdit);
  setEdit(edit3_, form_.Edit3);
  setEdit(theirsEdit_, form_.EmailGegnerEdit());
  speed5_->setVisible(g.SpeedButton5.visible);
  speed6_->setVisible(g.SpeedButton6.visible);
  for (auto& [action, item] : menuItems_) {
    action->setChecked(item->checked);
    action->setVisible(item->visible);
  }
  board_->update();
  syncAccessibility();
  startupReceive_->sync();
  if (receipt_) receipt_->sync();
  syncMessageWindow();
  if (games_ && games_->isVisible()) games_->sync();
  syncing_ = false;
}

namespace {
// What a screen reader calls the controls that show no text of their own, or
// a changing one: object name, name, description.
struct Spoken {
  const char* object;
  const char* name;
  const char* description;
};
const Spoken kSpoken[] = {
    {"Label1", "Zug", "der zuletzt eingegebene Zug"},
    {"Label2", "Urteil", "das Urteil über den Zug"},
    {"Label7", "Zug", "der zuletzt eingegebene Zug"},
    {"Label9", "Urteil", "das Urteil über den Zug"},
    {"LabelAmZug", "Am Zug", "wer am Zug ist"},
    {"LabelGrund", "Grund", "warum ein Zug abgelehnt wurde"},
    {"LabelStand", "Partiestand", "Matt, Patt oder Remis"},
    {"LabelStand9", "Ergebnis", "das Ergebnis der Partie"},
    {"Label5", "Uhr Weiß", "Bedenkzeit von Weiß; anklicken hält die Uhren an"},
    {"Label6", "Uhr Schwarz", "Bedenkzeit von Schwarz; anklicken hält die Uhren an"},
    {"Label11", "Uhr Weiß", "Bedenkzeit von Weiß; anklicken hält die Uhren an"},
    {"Label13", "Uhr Schwarz", "Bedenkzeit von Schwarz; anklicken hält die Uhren an"},
    {"Label14", "Mail-Status", "was aus dem letzten Senden oder Empfangen wurde"},
    {"ListBox1", "Züge von Weiß", "die Züge von Weiß, der neueste oben"},
    {"ListBox2", "Züge von Schwarz", "die Züge von Schwarz, der neueste oben"},
    {"Edit1", "Ihr Name", nullptr},
    {"EmailMeineEdit", "Ihre E-Mail-Adresse", nullptr},
    {"Edit3", "Name des Gegners", nullptr},
    {"EmailGegnerEdit", "E-Mail-Adresse des Gegners", nullptr},
    {"Zugfeld", "Zug eingeben", nullptr},
    {"ZugBestaetigen", "Zug bestätigen", "der wartende Zug wird gespeichert und gesendet"},
    {"SpeedButton1", "Kompakte Ansicht", "nur das Brett und eine Leiste"},
    {"SpeedButton2", "Normale Ansicht", "Brett, Seitenleiste und Mail-Leiste"},
    {"SpeedButton3", "Mail-Leiste", nullptr},
    {"SpeedButton4", "Info", "Über das Programm"},
    {"SpeedButton5", "Automatischen Empfang ausschalten", nullptr},
    {"SpeedButton6", "Automatischen Empfang einschalten", nullptr},
    {"Panel6", "Zugzähler und Uhren", nullptr},
    {"Panel8", "Mail-Leiste", "Namen, Adressen, Senden und Empfangen"},
    {"Chart1", MoveInput::kBoardName, MoveInput::kBoardHelp},
    {"Button7", "Zug zurücknehmen", "Einen Zug zurück nehmen"},
    {"Panel6Caption", "Zugzähler", "die Zahl der Züge von Weiß"},
    {"UmwandlungDame", "Umwandlung in eine Dame", nullptr},
    {"UmwandlungTurm", "Umwandlung in einen Turm", nullptr},
    {"UmwandlungSpringer", "Umwandlung in einen Springer", nullptr},
    {"UmwandlungLaeufer", "Umwandlung in einen Läufer", nullptr},
    {"Umwandlung9Dame", "Umwandlung in eine Dame", nullptr},
    {"Umwandlung9Turm", "Umwandlung in einen Turm", nullptr},
    {"Umwandlung9Springer", "Umwandlung in einen Springer", nullptr},
    {"Umwandlung9Laeufer", "Umwandlung in einen Läufer", nullptr},
};
}  // namespace

void MainWindow::syncAccessibility() {
  static const char* const kShowsText[] = {"Label1", "Label2", "Label7", "Label9", "LabelAmZug", "LabelGrund",
                                           "LabelStand", "LabelStand9", "Label5", "Label6", "Label11", "Label13",
                                           "Label14", "Panel6Caption"};
  for (const Spoken& sp : kSpoken) {
    QWidget* w = findChild<QWidget*>(sp.object);
    if (!w) continue;
    QString name = qs(sp.name);
    // A status line says its name and what it shows now.
    if (auto* l = qobject_cast<QLabel*>(w);
        l && std::find_if(std::begin(kShowsText), std::end(kShowsText),
                          [&](const char* n) { return w->objectName() == n; }) != std::end(kShowsText)) {
      if (!l->text().isEmpty()) name += ": " + l->text();
    }
    if (w->accessibleName() != name) w->setAccessibleName(name);
    const QString description = sp.description ? qs(sp.description) : w->toolTip();
    if (w->accessibleDescription() != description) w->setAccessibleDescription(description);
  }
  // The board tells whose turn it is and the last move, also one that arrived.
  const QString spoken = board_->boardSpeech ? board_->boardSpeech() : QString();
  if (spoken != boardSpoken_) {
    boardSpoken_ = spoken;
    ++announcements_;
    QAccessibleValueChangeEvent ev(board_, spoken);
    QAccessible::updateAccessibility(&ev);
  }
}

void MainWindow::syncMessageWindow() {
  files::TMessageForm& m = form_.files().MessageForm;
  if (modalMessage_) return;
  if (!m.Visible) {
    if (messageWindow_ && messageWindow_->isVisible()) messageWindow_->hide();
    return;
  }
  if (!messageWindow_) {
    messageWindow_ = new QDialog(this);
    messageWindow_->setObjectName("MessageWindow");
    auto* lay = new QVBoxLayout(messageWindow_);
    messageMemo_ = new QPlainTextEdit;
    messageMemo_->setObjectName("DisplayMemo");
    messageMemo_->setReadOnly(true);
    lay->addWidget(messageMemo_);
    messageWindow_->resize(480, 360);
    connect(messageWindow_, &QDialog::finished, this, [this] { form_.files().MessageForm.Visible = false; });
  }
  messageWindow_->setWindowTitle(qs(m.Caption));
  QString text;
  for (const auto& line : m.DisplayMemo.Lines) text += qs(line) + '\n';
  if (messageMemo_->toPlainText() != text) messageMemo_->setPlainText(text);
  if (!messageWindow_->isVisible()) messageWindow_->show();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A new size from the window system (the user, the window manager) is the
  // model's from now on.
  if (isVisible() && appliedRevision_ == form_.geometryRevision) recordGeometry();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (isVisible() && appliedRevision_ == form_.geometryRevision) recordGeometry();
}

void MainWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) {
    form_.windowState = isMaximized()   ? WindowState::Maximized
                        : isMinimized() ? WindowState::Minimized
                                        : WindowState::Normal;
  }
}

void MainWindow::closeEvent(QCloseEvent* e) {
  bool close = true;
  run([&] { close = form_.confirmDiscard("Trotzdem beenden?"); });
  if (!close) {
    e->ignore();
    return;
  }
  recordGeometry();
  run([this] { form_.FormClose(); });
  e->accept();
}

void MainWindow::showMessageForm(files::TMessageForm& m) {
  const QScopedValueRollback modal(modalMessage_, true);
  if (messageWindow_) messageWindow_->hide();
  QDialog d(this);
  d.setObjectName("TMessageForm");
  d.setWindowTitle(qs(m.Caption));
  auto* lay = new QVBoxLayout(&d);
  auto* memo = new QPlainTextEdit;
  memo->setObjectName("DisplayMemo");
  memo->setReadOnly(true);
  // One row per line; appending would drop the empty ones at the start.
  QStringList rows;
  for (const auto& line : m.DisplayMemo.Lines) rows << qs(line);
  memo->setPlainText(rows.join('\n'));
  lay->addWidget(memo);
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton(qs(m.OKButton.caption));
  auto* abort = new QPushButton(qs(m.AbortButton.caption));
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(abort);
  lay->addLayout(row);
  connect(ok, &QPushButton::clicked, &d, [&] {
    m.OKButtonClick();
    d.accept();
  });
  connect(abort, &QPushButton::clicked, &d, [&] {
    m.AbortButtonClick();
    d.reject();
  });
  d.resize(360, 240);
  d.exec();
}

void MainWindow::Button8Click() { showInformationWindow(this); }
void MainWindow::SpeedButton4Click() { showAboutWindow(this); }
void MainWindow::Button4Click() { showExportDialog(this, form_, pics_); }

}  // namespace pp::app
