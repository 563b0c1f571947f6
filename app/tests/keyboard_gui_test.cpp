// The real window without a mouse: the move field, the board's keys, the
// move confirmation, and what a screen reader gets through Qt's
// accessibility interfaces.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "program_fixture.h"
#include "pp/files/game_files.h"
#include "pp/testing/file_bytes.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

// Légal's mate: captures, a check, the queen lost, mate.
struct Half {
  const char* typed;    // for the move field, in either letters
  const char* from;     // for the board's keys and for clicks
  const char* to;
};
const Half kLegal[] = {
    {"e4", "E2", "E4"},  {"e5", "E7", "E5"},   {"Sf3", "G1", "F3"}, {"d6", "D7", "D6"},  {"Bc4", "F1", "C4"},
    {"Lg4", "C8", "G4"}, {"Nc3", "B1", "C3"},  {"g6", "G7", "G6"},  {"Sxe5", "F3", "E5"}, {"Bxd1", "G4", "D1"},
    {"Lxf7+", "C4", "F7"}, {"Ke7", "E8", "E7"}, {"Nd5#", "C3", "D5"},
};

class KeyboardTest : public test::ProgramTest {
 protected:
  QLineEdit* field() { return program_->window.findChild<QLineEdit*>("Zugfeld"); }
  void typeMove(const char* text) {
    field()->setFocus();
    QTest::keyClicks(field(), text);
    QTest::keyClick(field(), Qt::Key_Return);
  }
  // Arrows from the focus square to `square`, then Space.
  void keysTo(const char* square) {
    QWidget* b = board();
    b->setFocus();
    const MoveInput& in = program_->form.moveInput();
    const bool turned = program_->form.game().CheckBox1.checked();
    const int file = square[0] - 'A' + 1, rank = square[1] - '0';
    while (in.cursor.x != file)
      QTest::keyClick(b, (in.cursor.x < file) != turned ? Qt::Key_Right : Qt::Key_Left);
    while (in.cursor.y != rank)
      QTest::keyClick(b, (in.cursor.y < rank) != turned ? Qt::Key_Up : Qt::Key_Down);
    QTest::keyClick(b, Qt::Key_Space);
  }
  std::vector<std::string> lists() {
    std::vector<std::string> out;
    for (const char* name : {"ListBox1", "ListBox2"}) {
      auto* w = program_->window.findChild<QListWidget*>(name);
      for (int i = 0; i < w->count(); ++i) out.push_back(w->item(i)->text().toStdString());
      out.push_back("|");
    }
    return out;
  }
};

TEST_F(KeyboardTest, AWholeGameWithoutAMousePlaysAsClicksDo) {
  start();
  EXPECT_TRUE(field()->hasFocus()) << "the keyboard starts in the move field";
  // White types, Black plays on the board with the arrows.
  bool white = true;
  for (const Half& h : kLegal) {
    SCOPED_TRACE(h.typed);
    if (white) {
      typeMove(h.typed);
      EXPECT_TRUE(field()->text().isEmpty());
      EXPECT_TRUE(field()->hasFocus()) << "the keyboard stays in the field";
    } else {
      keysTo(h.from);
      keysTo(h.to);
      EXPECT_TRUE(board()->hasFocus());
    }
    EXPECT_TRUE(text("Label2") == "korrekt" || text("Label2") == "Schach") << text("Label2");
    white = !white;
  }
  EXPECT_EQ(text("LabelStand"), "Schachmatt – Weiß gewinnt");
  const std::vector<std::string> keyed = lists();
  const std::string keyedFen = program_->form.files().fileBytes();

  // The same game by mouse.
  program_->form.game().Button2Click();
  QApplication::processEvents();
  for (const Half& h : kLegal) {
    click(h.from);
    click(h.to);
  }
  EXPECT_EQ(lists(), keyed);
  EXPECT_EQ(program_->form.files().fileBytes(), keyedFen);
  EXPECT_EQ(newest("ListBox1"), "S C3 - D5+");
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(KeyboardTest, TheFieldRefusesTabCompletesAndEscapeDropsTheBoardsSelection) {
  start();
  typeMove("Ke2");
  EXPECT_EQ(text("LabelGrund"), "Nicht erlaubt: Ke2");
  EXPECT_EQ(field()->text(), "Ke2");
  EXPECT_EQ(program_->window.findChild<QListWidget*>("ListBox1")->count(), 0);
  field()->clear();
  QTest::keyClicks(field(), "Sf");
  QTest::keyClick(field(), Qt::Key_Tab);
  EXPECT_EQ(field()->text(), "Sf3");
  EXPECT_TRUE(field()->hasFocus()) << "Tab completes, it does not leave the field";
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
  // A selection on the board, dropped with Escape.
  keysTo("E7");
  EXPECT_EQ(text("Label1"), "E7 - ");
  QTest::keyClick(board(), Qt::Key_Escape);
  EXPECT_EQ(program_->form.state().VonX, -1);
  // A turned board turns the arrows with it.
  program_->form.game().CheckBox1.setChecked(true);
  keysTo("E7");
  keysTo("E5");
  EXPECT_EQ(newest("ListBox2"), "B E7 - E5");
}

TEST_F(KeyboardTest, APromotionPieceByItsLetterOnTheBoard) {
  start();
  for (const char* m : {"h4", "g5", "hxg5", "Sh6", "gxh6", "Lg7", "hxg7", "a6"}) typeMove(m);
  keysTo("G7");
  keysTo("H8");
  ASSERT_TRUE(program_->form.game().Timer1.enabled());
  QTest::keyClick(board(), Qt::Key_T);  // German letter: a rook
  EXPECT_FALSE(program_->form.game().Timer1.enabled());
  bool rook = false;
  for (const auto& f : program_->form.state().Reihe_Turm_weiss) rook = rook || f.isOn(8, 8);
  EXPECT_TRUE(rook);
}

TEST_F(KeyboardTest, AConfirmationBeforeTheSharedFileSeesTheMove) {
  start();
  QAction* setting = program_->window.findChild<QAction*>("Zugbestaetigen1");
  ASSERT_TRUE(setting);
  EXPECT_FALSE(setting->isChecked()) << "off by default";
  setting->trigger();
  EXPECT_TRUE(program_->form.moveInput().Zugbestaetigen1.checked);
  program_->form.game().CheckBox2.setChecked(true);
  const fs::path file = dir_ / "spiel.kvz";
  auto bytes = [&] { return fs::exists(file) ? pp::test::readFile(file.string()) : std::string(); };
  const std::string before = bytes();
  auto* confirm = program_->window.findChild<QPushButton*>("ZugBestaetigen");
  typeMove("e4");
  QApplication::processEvents();
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_TRUE(confirm->isVisible());
  EXPECT_EQ(bytes(), before);
  QTest::keyClick(field(), Qt::Key_Escape);
  EXPECT_EQ(program_->window.findChild<QListWidget*>("ListBox1")->count(), 0);
  EXPECT_FALSE(confirm->isVisible());
  EXPECT_EQ(bytes(), before);
  // By the board's keys, confirmed by the button.
  keysTo("D2");
  keysTo("D4");
  EXPECT_EQ(bytes(), before);
  QTest::mouseClick(confirm, Qt::LeftButton);
  EXPECT_NE(bytes().find("B D2 - D4"), std::string::npos);
  // Off again: the next move is saved at once.
  setting->trigger();
  keysTo("D7");
  keysTo("D5");
  EXPECT_NE(bytes().find("B D7 - D5"), std::string::npos);
}

TEST_F(KeyboardTest, EveryControlHasAnAccessibleNameAndTheBoardFollowsTheGame) {
  start();
  MainWindow& w = program_->window;
  for (QWidget* c : w.findChildren<QWidget*>()) {
    if (c->window() != &w) continue;  // the mail windows have their own names
    const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                         qobject_cast<QListWidget*>(c) || qobject_cast<QLabel*>(c) || c == board();
    if (!control || c->parentWidget() == nullptr || qobject_cast<QListWidget*>(c->parentWidget())) continue;
    if (c->parentWidget()->inherits("QAbstractScrollArea") && !qobject_cast<QListWidget*>(c)) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c);
    ASSERT_TRUE(iface) << c->objectName().toStdString();
    const QString name = iface->text(QAccessible::Name);
    // A glyph alone names nothing.
    EXPECT_TRUE(name.contains(QRegularExpression("[A-Za-zÄÖÜäöüß]{2}")))
        << c->metaObject()->className() << " " << c->objectName().toStdString() << " \"" << name.toStdString()
        << "\"";
  }
  QAccessibleInterface* b = QAccessible::queryAccessibleInterface(board());
  EXPECT_EQ(b->text(QAccessible::Name), "Schachbrett");
  EXPECT_FALSE(b->text(QAccessible::Description).isEmpty());
  EXPECT_EQ(b->text(QAccessible::Value), "Weiß am Zug");
  ASSERT_EQ(b->childCount(), 64);
  EXPECT_EQ(b->child(0)->text(QAccessible::Name), "a8, schwarzer Turm");
  EXPECT_EQ(b->child(6 * 8 + 4)->text(QAccessible::Name), "e2, weißer Bauer");
  EXPECT_EQ(b->child(6 * 8 + 4)->parent(), b);

  typeMove("e4");
  EXPECT_EQ(b->text(QAccessible::Value), "Schwarz am Zug. Letzter Zug: B E2 - E4");
  EXPECT_EQ(b->child(4 * 8 + 4)->text(QAccessible::Name), "e4, weißer Bauer");
  EXPECT_EQ(b->child(6 * 8 + 4)->text(QAccessible::Name), "e2, leer");
  auto* verdict = w.findChild<QLabel*>("Label2");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(verdict)->text(QAccessible::Name), "Urteil: korrekt");
  // Turned, the top left square is h1.
  program_->form.game().CheckBox1.setChecked(true);
  EXPECT_EQ(b->child(0)->text(QAccessible::Name), "h1, weißer Turm");
}

// The board says so when the opponent's move arrives, here through the
// shared file that another program writes.
TEST_F(KeyboardTest, AnArrivingMoveIsAnnounced) {
  start();
  // Offscreen, Qt has no screen reader to deliver its events to; the window
  // keeps what it last sent.
  MainWindow& w = program_->window;
  program_->form.game().CheckBox2.setChecked(true);
  typeMove("e4");
  const std::string path = (dir_ / "spiel.kvz").string();
  ASSERT_TRUE(fs::exists(path));
  {
    files::HeadlessGame other;
    other.files.LoadName = path;
    other.files.autoload();
    other.game.clickSquare({5, 7});
    other.game.clickSquare({5, 5});
    ASSERT_TRUE(other.files.saveTo(path));
  }
  EXPECT_EQ(w.announced(), "Schwarz am Zug. Letzter Zug: B E2 - E4");
  const int before = w.announcements();
  for (int i = 0; i < 200 && newest("ListBox2") != "B E7 - E5"; ++i) QTest::qWait(10);
  ASSERT_EQ(newest("ListBox2"), "B E7 - E5");
  QApplication::processEvents();
  EXPECT_EQ(w.announced(), "Weiß am Zug. Letzter Zug: B E7 - E5");
  EXPECT_EQ(w.announcements(), before + 1) << "once, not at every redraw";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(board())->text(QAccessible::Value), w.announced());
}

TEST_F(KeyboardTest, ShortcutsAreListedAndNoAcceleratorIsTakenTwice) {
  start();
  std::map<QChar, QString> taken;
  for (QWidget* c : program_->window.findChildren<QWidget*>()) {
    if (c->window() != &program_->window) continue;
    QString t;
    if (auto* b = qobject_cast<QAbstractButton*>(c)) t = b->text();
    if (auto* l = qobject_cast<QLabel*>(c); l && l->buddy()) t = l->text();
    const auto at = t.indexOf('&');
    if (at < 0 || at + 1 >= t.size()) continue;
    const QChar key = t.at(at + 1).toLower();
    EXPECT_FALSE(taken.count(key)) << t.toStdString() << " and " << taken[key].toStdString();
    taken[key] = t;
  }
  EXPECT_TRUE(taken.count('z') && taken.count('b')) << "the move field and the confirmation have theirs";
  std::string help;
  for (const auto& [key, what] : MoveInput::shortcuts()) help += key + " ";
  for (const char* key : {"Alt+Z", "Pfeiltasten", "Escape", "Alt+B"}) EXPECT_NE(help.find(key), std::string::npos) << key;
}

// A window manager's sizes, as the notes on trying the window describe them.
void resizeByWindowSystem(QWidget& w, QSize size) {
  w.windowHandle()->resize(size);
  QApplication::processEvents();
}

TEST_F(KeyboardTest, NoGapBesideTheBoardAndTheAddressesFitTheirFields) {
  fs::create_directories(dir_ / "config");
  std::ofstream(settingsFile_) << "[\\SOFTWARE\\Kalvorin\\Schach]\n\"Kompakt2\"=dword:00000000\n";
  Program& p = start();
  QWidget* panel = p.window.findChild<QWidget*>("Panel1");
  for (QSize size : {QSize(623, 438), QSize(1400, 700), QSize(1600, 1000)}) {
    SCOPED_TRACE(size.width());
    resizeByWindowSystem(p.window, size);
    const QPoint boardRight = board()->mapTo(&p.window, QPoint(board()->width(), 0));
    EXPECT_LE(panel->x() - boardRight.x(), 1) << "the panel starts where the board ends";
    EXPECT_GE(panel->width(), 280);
  }
  resizeByWindowSystem(p.window, {623, 438});
  for (const char* name : {"EmailMeineEdit", "EmailGegnerEdit"}) {
    auto* e = p.window.findChild<QLineEdit*>(name);
    e->setText("bernhard.mueller@chess.test");
    EXPECT_GE(e->width() - 8, e->fontMetrics().horizontalAdvance(e->text())) << name;
  }
}

}  // namespace
}  // namespace pp::app
