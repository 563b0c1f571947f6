// The real window on Qt's offscreen platform, driven by mouse clicks at
// pixel positions on the board widget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QMouseEvent>

#include "info_windows.h"
#include "program_fixture.h"
#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "pp/testing/env_override.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

class WindowTest : public test::ProgramTest {
 protected:
  void TearDown() override {
    program_.reset();
    xdg_.reset();
  }
  game::SchachGame& game() { return program_->form.game(); }
  void move(const char* from, const char* to) {
    click(from);
    click(to);
  }
  QAction* action(const char* name) { return program_->window.findChild<QAction*>(name); }

  std::unique_ptr<pp::test::EnvOverride> xdg_;  // the user's configuration folder, where a test moves it
};

TEST_F(WindowTest, ShortGameWithCaptureCastlingAndPromotion) {
  start();
  move("E2", "E4");
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  move("D7", "D5");
  move("E4", "D5");
  EXPECT_EQ(newest("ListBox1"), "B E4 x D5");
  move("G8", "F6");
  move("G1", "F3");
  move("H7", "H5");
  move("F1", "C4");
  move("H8", "H7");
  move("E1", "G1");
  EXPECT_EQ(newest("ListBox1"), "K E1 - G1");
  const auto& s = program_->form.state();
  EXPECT_EQ(s.Reihe_Turm_weiss[1].X, 6.5);  // the rook followed to F1
  EXPECT_EQ(s.Reihe_Turm_weiss[1].Y, 1.5);

  // Now the pawn on D5 runs to promotion: d6, dxc7, cxb8.
  move("H7", "H8");
  move("D5", "D6");
  move("H8", "H7");
  move("D6", "C7");
  move("H7", "H8");
  move("C7", "B8");
  auto* annehmen = program_->window.findChild<QPushButton*>("Button3");
  ASSERT_TRUE(annehmen->isVisible());
  QTest::mouseClick(annehmen, Qt::LeftButton);
  EXPECT_FALSE(annehmen->isVisible());
  EXPECT_FALSE(game().Timer1.enabled());
  bool queen = false;
  for (const auto& f : s.Reihe_Dame_weiss) queen = queen || f.isOn(2, 8);
  EXPECT_TRUE(queen);
  EXPECT_EQ(newest("ListBox1").substr(0, 10), "B C7 x B8");
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(WindowTest, SaveTakeBackAndLoadThroughTheButtons) {
  start();
  move("E2", "E4");
  move("E7", "E5");
  move("G1", "F3");
  const std::string file = (dir_ / "partie.kvz").string();
  dialogs_.fileAnswers = {file};
  QTest::mouseClick(program_->window.button("Button5"), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(file));
  // The take-back rewrites the save file, so keep the three moves apart.
  const std::string copy = (dir_ / "kopie.kvz").string();
  fs::copy_file(file, copy);

  QTest::mouseClick(program_->window.button("Button7"), Qt::LeftButton);  // "<<"
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_EQ(program_->window.findChild<QListWidget*>("ListBox2")->count(), 1);

  dialogs_.fileAnswers = {copy};
  QTest::mouseClick(program_->window.button("Button6"), Qt::LeftButton);  // "&Laden"
  EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
  EXPECT_EQ(program_->window.findChild<QListWidget*>("ListBox1")->count(), 2);
  EXPECT_EQ(program_->form.files().LoadName, copy);
  // The loaded game goes on with Black.
  move("B8", "C6");
  EXPECT_EQ(newest("ListBox2"), "S B8 - C6");
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(WindowTest, TurnedBoardAndCoordinates) {
  start();
  auto* drehen = program_->window.findChild<QCheckBox*>("CheckBox1");
  QTest::mouseClick(drehen, Qt::LeftButton, {}, QPoint(5, drehen->height() / 2));
  ASSERT_TRUE(game().CheckBox1.checked());
  // Top left is H1 on a turned board.
  QTest::mouseClick(board(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(text("Label1"), "H1 - ");
  click("H1");  // same square again: refused, the cycle starts over
  move("E2", "E4");
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");

  action("Koordinatenanzeigen1")->trigger();
  ASSERT_TRUE(game().Koordinatenanzeigen1.checked);
  move("E7", "E5");
  EXPECT_EQ(newest("ListBox2"), "B E7 - E5");
  // The label strip at the left belongs to the nearest column.
  QTest::mouseClick(board(), Qt::LeftButton, {}, QPoint(2, board()->height() / 2));
  EXPECT_EQ(text("Label1").substr(0, 1), "H");
  click("A1");  // refused; back to no selection

  QTest::mouseClick(drehen, Qt::LeftButton, {}, QPoint(5, drehen->height() / 2));
  move("G1", "F3");
  EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
}

TEST_F(WindowTest, LayoutSwitchesResizeTheRealWindow) {
  // Settings in the user's configuration folder, here a fresh one.
  const std::string xdg = (dir_ / "xdg").string();
  xdg_ = std::make_unique<pp::test::EnvOverride>("XDG_CONFIG_HOME", xdg);
  settingsFile_ = SettingsStore::defaultFilePath();
  ASSERT_EQ(settingsFile_, xdg + "/partiepost/settings.conf");
  Program& p = start();
  MainWindow& w = p.window;
  EXPECT_EQ(w.size(), QSize(623, 362));
  EXPECT_EQ(w.pos(), QPoint(211, 124));
  // The board area is 343 x 362; the board is the square that fits it.
  EXPECT_EQ(board()->size(), QSize(343, 343));
  EXPECT_EQ(game().Chart1.width, 343);
  EXPECT_EQ(game().Chart1.height, 343);
  // The pieces were fitted to the board.
  EXPECT_EQ(p.form.board().pictures[0].height, 343 / 8);

  // Round trips between the layouts come back to the same size each time.
  auto press = [&](const char* name) {
    QTest::mouseClick(w.findChild<QToolButton*>(name), Qt::LeftButton);
    QApplication::processEvents();
  };
  for (int trip = 0; trip < 3; ++trip) {
    press("SpeedButton1");  // compact: the right panel goes, the compact bar comes
    EXPECT_EQ(w.size(), QSize(343, 382)) << trip;
    EXPECT_EQ(board()->size(), QSize(343, 343)) << trip;
    press("SpeedButton2");  // normal: with the mail bar
    EXPECT_EQ(w.size(), QSize(623, 438)) << trip;
    EXPECT_TRUE(w.findChild<QWidget*>("Panel8")->isVisible());
    press("SpeedButton3");  // mail bar hidden again
    EXPECT_EQ(w.size(), QSize(623, 362)) << trip;
    EXPECT_FALSE(w.findChild<QWidget*>("Panel8")->isVisible());
    EXPECT_EQ(board()->size(), QSize(343, 343)) << trip;
  }
  press("SpeedButton3");
  ASSERT_EQ(w.size(), QSize(623, 438));

  // Closing stores the geometry; the next start comes back the same.
  w.close();
  program_.reset();
  EXPECT_TRUE(fs::exists(settingsFile_));
  Program& q = start();
  EXPECT_EQ(q.window.size(), QSize(623, 438));
  EXPECT_TRUE(q.window.findChild<QWidget*>("Panel8")->isVisible());
}

// The window reaches its new size the way a window manager gives it: the
// platform window is resized, and the widgets hear of it afterwards.
void resizeByWindowSystem(QWidget& w, QSize size) {
  w.windowHandle()->resize(size);
  QApplication::processEvents();
}

TEST_F(WindowTest, ResizeByTheUserSticksReachesTheBoardAndIsSavedAtClose) {
  Program& p = start();
  MainWindow& w = p.window;
  struct Case {
    QSize window;
    int side;  // the board's side: the largest square in the board area
  };
  // The board area is the window less the 280-pixel panel (mail bar hidden)
  // and the move row under the board.
  const Case cases[] = {{{1000, 750}, 720}, {{1200, 500}, 481}, {{500, 900}, 220}, {{623, 362}, 343}};
  for (const Case& c : cases) {
    resizeByWindowSystem(w, c.window);
    // Moves, clock ticks and redraws afterwards leave the size alone.
    move("E2", "E4");
    move("E7", "E5");
    QTest::qWait(20);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), c.window);
    EXPECT_EQ(board()->size(), QSize(c.side, c.side)) << c.window.width();
    EXPECT_EQ((std::pair{game().Chart1.width, game().Chart1.height}), (std::pair{c.side, c.side}));
    // Centred in its area.
    const QWidget* area = board()->parentWidget();
    EXPECT_EQ(board()->x(), (area->width() - c.side) / 2);
    EXPECT_EQ(board()->y(), (area->height() - c.side - BoardArea::kBelowHeight) / 2);
    EXPECT_EQ(p.form.board().pictures[0].height, c.side / 8);
    // Clicks land where the squares are drawn.
    move("G1", "F3");
    EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
    game().Button2Click();
  }
  resizeByWindowSystem(w, {760, 560});
  w.close();
  program_.reset();
  Program& q = start();
  EXPECT_EQ(q.window.size(), QSize(760, 560));
  EXPECT_EQ(board()->size(), QSize(480, 480));
}

TEST_F(WindowTest, MaximizedAndBackKeepsTheNormalSize) {
  start();
  resizeByWindowSystem(program_->window, {760, 560});
  program_->window.close();
  program_.reset();
  Program& p = start();
  MainWindow& w = p.window;
  w.showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(w.isMaximized());
  const QSize full = w.size();
  move("E2", "E4");
  QApplication::processEvents();
  EXPECT_EQ(w.size(), full);
  EXPECT_TRUE(w.findChild<QWidget*>("Panel1")->isVisible());
  const int side = std::min(full.width() - 280, full.height() - BoardArea::kBelowHeight);
  EXPECT_EQ(board()->size(), QSize(side, side));
  w.close();
  program_.reset();
  // Closed maximized: the stored normal size stays and the next start
  // maximizes again; back to normal gives that size.
  Program& q = start();
  EXPECT_EQ(q.form.windowState, WindowState::Maximized);
  EXPECT_TRUE(q.window.isMaximized());
  q.window.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(q.window.size(), QSize(760, 560));
  EXPECT_EQ(board()->size(), QSize(480, 480));
  EXPECT_TRUE(q.window.findChild<QWidget*>("Panel1")->isVisible());
  move("D2", "D4");
  EXPECT_EQ(newest("ListBox1"), "B D2 - D4");
}

// Closed while minimized: the next start is not maximized, and a window
// minimized from maximized comes back maximized.
TEST_F(WindowTest, MinimizedAtCloseStartsAsItWasBefore) {
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized, then minimized" : "minimized");
    Program& p = start();
    if (maximized) p.window.showMaximized();
    QApplication::processEvents();
    p.window.setWindowState(p.window.windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_TRUE(p.window.isMinimized());
    p.window.close();
    program_.reset();
    Program& q = start();
    EXPECT_EQ(q.form.windowState == WindowState::Maximized, maximized);
    EXPECT_EQ(q.window.isMaximized(), maximized);
    q.window.showNormal();
    q.window.close();
    program_.reset();
  }
}

TEST_F(WindowTest, LongStatusTextsDoNotWidenTheCompactWindow) {
  Program& p = start();
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);  // compact
  QApplication::processEvents();
  ASSERT_EQ(p.window.width(), 343);
  move("E2", "E4");
  move("E7", "E5");
  move("D1", "H5");
  move("B8", "C6");
  move("F1", "C4");
  move("G8", "F6");
  move("H5", "F7");  // "D H5 x F7+" and "Schach" in the bar
  QApplication::processEvents();
  EXPECT_EQ(text("Label9"), "Schach");
  // A window manager would not let the window be narrower than this.
  EXPECT_LE(p.window.minimumSizeHint().width(), 343);
  EXPECT_EQ(p.window.width(), 343);
}

TEST_F(WindowTest, StoredGeometryOffEveryScreenIsBroughtBack) {
  const char* const cases[] = {
      "\"Brettleft\"=dword:00007530\n"       // 30000
      "\"Bretttop\"=dword:FFFFFC18\n"        // -1000
      "\"Brettbreit\"=dword:00100000\n",     // far too wide
      // Near the integer limits, where a sum of position and size overflows.
      "\"Brettbreit\"=dword:7FFFFFFF\n\"Bretthoch\"=dword:7FFFFFFF\n"
      "\"Brettleft\"=dword:7FFFFFFF\n\"Bretttop\"=dword:7FFFFFFF\n",
      "\"Brettbreit\"=dword:80000000\n\"Bretthoch\"=dword:80000001\n"
      "\"Brettleft\"=dword:80000000\n\"Bretttop\"=dword:80000000\n",
      "\"Brettbreit\"=dword:7FFFFFFF\n\"Brettleft\"=dword:80000000\n",
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* body : cases) {
    fs::create_directories(fs::path(settingsFile_).parent_path());
    std::ofstream(settingsFile_) << "[\\SOFTWARE\\Kalvorin\\Schach]\n" << body;
    Program& p = start();
    QTest::qWait(10);
    const QRect g(p.window.pos(), p.window.size());
    EXPECT_TRUE(screen.contains(g.center())) << body;
    EXPECT_LE(g.width(), screen.width()) << body;
    EXPECT_LE(g.height(), screen.height()) << body;
    EXPECT_GE(g.width(), 100) << body;
    // What is saved back is the window as it was shown.
    p.window.close();
    program_.reset();
    SettingsStore back(settingsFile_);
    ASSERT_TRUE(back.openKey("\\SOFTWARE\\Kalvorin\\Schach", false));
    const QRect saved(back.readInteger("Brettleft"), back.readInteger("Bretttop"), back.readInteger("Brettbreit"),
                      back.readInteger("Bretthoch"));
    EXPECT_EQ(saved, g) << body;
  }
}

TEST_F(WindowTest, PieceSetWithSomeFilesAndABrokenOne) {
  fs::create_directories("Figuren");
  const QImage before0 = PiecePictures::builtIn(0);
  QImage red(30, 30, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save("Figuren/Bauer_w.gif") || red.save("Figuren/Bauer_w.gif", "PNG"));
  std::ofstream("Figuren/Springer_s.gif") << "kein Bild";
  red.save("Figuren/Koenig_s.gif", "PNG");
  Program& p = start();
  ASSERT_TRUE(p.window.findChild<QAction*>("FigurenVariante11")->isVisible());
  action("FigurenVariante11")->trigger();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(dialogs_.messages[0].title, "Partiepost");
  EXPECT_NE(dialogs_.messages[0].text.find("Springer_s.gif"), std::string::npos);
  PiecePictures& pics = p.window.pictures();
  EXPECT_EQ(pics[0].pixelColor(15, 15), QColor(Qt::red));       // loaded
  EXPECT_EQ(pics[8], PiecePictures::builtIn(8));                 // broken: kept
  EXPECT_EQ(pics[11], PiecePictures::builtIn(11));               // after it: not loaded
  EXPECT_NE(pics[0], before0);
  // The board shows the new picture where the white pawns stand.
  QImage shot = board()->grab().toImage();
  const PixelRect e2 = p.form.board().geometry().squareRect(5, 2);
  EXPECT_EQ(shot.pixelColor(e2.left + e2.width / 2, e2.top + e2.height / 2), QColor(Qt::red));
}

TEST_F(WindowTest, ControlsCarryTheirCaptionsAndHints) {
  Program& p = start();
  struct Want {
    const char* name;
    const char* caption;  // null: not checked (glyphs, clocks, edits' texts)
    const char* hint;
  };
  const char* const side = "mit Doppelklick können Sie die Zugfolge wechseln";
  const char* const clock = "anklicken um den Timer zu stoppen";
  const Want table[] = {
      {"Label10", "Weiß:", side},
      {"Label11", nullptr, clock},
      {"Label12", "Schwarz:", side},
      {"Label13", nullptr, clock},
      {"Button3", "Annehmen", ""},
      {"Button5", "S&peichern", "Speichern einer Partie oder Anlegen einer neuen Spieldatei."},
      {"Button6", "&Laden", "Laden eines gespeicherten Spieles oder Zugriff auf eine gemeinsame Spieldatei"},
      {"Button7", "<<", "Einen Zug zurück nehmen"},
      {"SpeedButton3", nullptr, "Email-Schach-Leiste verbergen/darstellen"},
      {"Label3", "Weiß:", side},
      {"Label5", nullptr, clock},
      {"Label4", "Schwarz:", side},
      {"Label6", nullptr, clock},
      {"CheckBox1", "Brett drehen", ""},
      {"CheckBox2", "Save/Load",
       "Mit dieser Markierung können Sie Ihr Spiel automatisch sichern und auch übers Netzwerk spielen. Das "
       "Netzspiel kann beginnen, sobald ein zweiter Spieler die Datei öffnet und auch die Funktion Save/Load nutzt."},
      {"Button4", "Export", "Schachbrett speichern, kopieren oder per Email versenden"},
      {"Button2", "&Neues Spiel", ""},
      {"Ich", "Ich:", ""},
      {"Edit1", "Ich", "Hier schreiben Sie Ihren Namen hin"},
      {"EmailMeineEdit", "Ihre@Email",
       "Hier Ihre Email für Email-Schach. Am besten verwenden Sie eine Email-Adresse, welche Sie nur fürs "
       "Schachspielen verwenden"},
      {"Label8", "Gegner:", ""},
      {"Edit3", nullptr, "Name des Gegners"},
      {"EmailGegnerEdit", nullptr, "Email-Adresse Ihres Schach-Gegners"},
      {"CheckBox3", "automatisch senden und empfangen", ""},
      {"BitBtn2", "&Senden",
       "Senden Sie die Schachpartie an Ihren \"Gegner\", vorher können Sie noch einen Gruß hinzufügen und dann "
       "\"Senden\" anklicken"},
      {"BitBtn1", "&Empfangen",
       "Überprüfen Sie Ihre \"Schach-Email-Adresse\" auf neue \"Email-Schach-Züge\", nur diese werden geladen und "
       "vom Server gelöscht"},
      {"SpeedButton6", nullptr, "Aktivieren des automatischen Emailempfangs"},
      {"SpeedButton5", nullptr, "Deaktivieren des automatischen Emailempfangs"},
      {"Button8", "Info", ""},
  };
  for (const Want& w : table) {
    QWidget* c = p.window.findChild<QWidget*>(w.name);
    ASSERT_NE(c, nullptr) << w.name;
    EXPECT_EQ(c->toolTip().toStdString(), w.hint) << w.name;
    if (!w.caption) continue;
    QString text = c->property("text").toString();
    EXPECT_EQ(text.toStdString(), w.caption) << w.name;
  }
  // A stored address longer than its field shows from its start.
  EXPECT_EQ(p.window.findChild<QLineEdit*>("EmailGegnerEdit")->cursorPosition(), 0);
  // The window's font: Arial (or its metric twin), bold, 12 pixels.
  EXPECT_EQ(p.window.font().family(), "Arial");
  EXPECT_TRUE(p.window.font().bold());
  EXPECT_EQ(p.window.font().pixelSize(), 12);
  EXPECT_EQ(p.window.windowTitle(), "Email- und Netzwerkschachbrett von www.example.org");
}

TEST_F(WindowTest, BoardMenuAndPictureExport) {
  Program& p = start();
  QStringList captions;
  for (QAction* a : p.window.findChild<QMenu*>("PopupMenu1")->actions())
    captions << (a->isSeparator() ? QString("-") : a->text());
  EXPECT_EQ(captions.join("|").toStdString(),
            "&Schachbrett=> Schwarze Felder|&Schachbrett=> Weiße Felder|-|Figuren 1|Figuren 2|Figuren 3|"
            "Figurengröße anpassen|-|Züge überprüfen|Koordinaten anzeigen|Mögliche Züge anzeigen|Zug bestätigen|-|"
            "PGN speichern…|"
            "PGN laden…|-|Partien…|Neue Partie");
  EXPECT_FALSE(action("Zugziele1")->isChecked());  // the plain board by default
  EXPECT_TRUE(action("Figurengreanpassen1")->isChecked());
  EXPECT_TRUE(action("Zugeprfen1")->isChecked());
  EXPECT_FALSE(action("Koordinatenanzeigen1")->isChecked());

  // A new dark colour from the colour dialog shows on A1; cancel keeps it.
  dialogs_.colorAnswers = {Color::rgb(200, 0, 0), std::nullopt};
  action("Schachbrettfarbe1")->trigger();
  action("Schachbrettfarbe1")->trigger();
  const QImage picture = boardPicture(p.form, p.window.pictures());
  ASSERT_EQ(picture.size(), board()->size());
  const PixelRect a1 = p.form.board().geometry().squareRect(1, 1);
  EXPECT_EQ(picture.pixelColor(a1.left + 1, a1.top + 1), QColor(200, 0, 0));

  for (const char* name : {"brett.png", "brett.jpg", "brett.bmp", "brett"}) {
    ASSERT_TRUE(saveBoardPicture(picture, name, dialogs_)) << name;
    const QString written = QString(name).contains('.') ? QString(name) : QString(name) + ".png";
    EXPECT_EQ(QImage(written).size(), picture.size()) << name;
  }
  EXPECT_FALSE(saveBoardPicture(picture, (dir_ / "fehlt" / "x.png").string(), dialogs_));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Error);
}

// Runs fn on the next modal window that opens, then closes it.
void onModal(std::function<void(QWidget*)> fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    fn(w);
    w->close();
  });
}

QString allText(QWidget* w) {
  QString t;
  for (QLabel* l : w->findChildren<QLabel*>()) t += l->text();
  return t;
}

TEST_F(WindowTest, InformationAndAboutWindows) {
  Program& p = start();
  QString info, about;
  onModal([&](QWidget* w) { info = allText(w); });
  QTest::mouseClick(p.window.findChild<QPushButton*>("Button8"), Qt::LeftButton);
  EXPECT_TRUE(info.contains("Spiel im Netzwerk:"));
  EXPECT_TRUE(info.contains("Auch Zuschauer können so das Spiel verfolgen"));
  EXPECT_TRUE(info.contains("Email"));
  onModal([&](QWidget* w) { about = allText(w); });
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton4"), Qt::LeftButton);
  EXPECT_TRUE(about.contains("1.10"));
  // Gone again after closing: the about window is made for each showing.
  QApplication::processEvents();
  EXPECT_EQ(p.window.findChild<QDialog*>("TInformation"), nullptr);
}

// A pixel near a square's corner, where no piece is drawn, as painted now.
QColor cornerOf(QWidget* board, const BoardView& view, const char* square) {
  const PixelRect r = view.geometry().squareRect(square[0] - 'A' + 1, square[1] - '0');
  return board->grab().toImage().pixelColor(r.left + 2, r.top + 2);
}

QColor plain(const BoardView& view, const char* square) {
  const Color c = view.squareColor(square[0] - 'A' + 1, square[1] - '0');
  return QColor(c.red(), c.green(), c.blue());
}

TEST_F(WindowTest, SelectionAndLastMoveAreMarkedAndASecondClickDeselects) {
  Program& p = start();
  const BoardView& v = p.form.board();
  using game::Square;
  click("E2");
  EXPECT_EQ(v.marks().selected, (Square{5, 2}));
  EXPECT_NE(cornerOf(board(), v, "E2"), plain(v, "E2"));
  EXPECT_EQ(cornerOf(board(), v, "E4"), plain(v, "E4"));
  // The selected piece again: deselected, no verdict.
  click("E2");
  EXPECT_FALSE(v.marks().selected);
  EXPECT_EQ(cornerOf(board(), v, "E2"), plain(v, "E2"));
  EXPECT_EQ(program_->window.findChild<QLabel*>("Label2")->text(), "");
  EXPECT_TRUE(program_->form.state().ListBox1.items.empty());

  move("E2", "E4");
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_EQ(v.marks().lastFrom, (Square{5, 2}));
  EXPECT_EQ(v.marks().lastTo, (Square{5, 4}));
  const QColor e2 = cornerOf(board(), v, "E2"), e4 = cornerOf(board(), v, "E4");
  EXPECT_NE(e2, plain(v, "E2"));
  EXPECT_NE(e4, plain(v, "E4"));
  EXPECT_EQ(cornerOf(board(), v, "D2"), plain(v, "D2"));
  // A refused move leaves the last move's marks.
  move("E4", "E6");
  EXPECT_EQ(v.marks().lastTo, (Square{5, 4}));

  // A loaded game marks its last move; a new game marks none.
  move("E7", "E5");
  move("G1", "F3");
  const std::string file = (dir_ / "drei.kvz").string();
  dialogs_.fileAnswers = {file};
  QTest::mouseClick(program_->window.button("Button5"), Qt::LeftButton);
  game().Button2Click();
  EXPECT_FALSE(v.marks().lastFrom);
  dialogs_.fileAnswers = {file};
  QTest::mouseClick(program_->window.button("Button6"), Qt::LeftButton);
  EXPECT_EQ(v.marks().lastFrom, (Square{7, 1}));
  EXPECT_EQ(v.marks().lastTo, (Square{6, 3}));
  // Drawn where the loaded squares are.
  EXPECT_NE(cornerOf(board(), v, "F3"), plain(v, "F3"));
  EXPECT_EQ(cornerOf(board(), v, "E4"), plain(v, "E4"));
}

TEST_F(WindowTest, DragAndDropIsTheSameAsTwoClicks) {
  Program& p = start();
  auto centre = [&](const char* square) {
    const PixelRect r = p.form.board().geometry().squareRect(square[0] - 'A' + 1, square[1] - '0');
    return QPoint(r.left + r.width / 2, r.top + r.height / 2);
  };
  // Press on E2, move over E3, release on E4.
  QTest::mousePress(board(), Qt::LeftButton, {}, centre("E2"));
  QMouseEvent over(QEvent::MouseMove, QPointF(centre("E3")), board()->mapToGlobal(QPointF(centre("E3"))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(board(), &over);
  // While dragging, the piece follows the pointer: E3 shows it, E2 not.
  const QImage during = board()->grab().toImage();
  EXPECT_TRUE(static_cast<BoardWidget*>(board())->marks().dragFrom.has_value());
  EXPECT_NE(during.pixelColor(centre("E3")), plain(p.form.board(), "E3"));
  QTest::mouseRelease(board(), Qt::LeftButton, {}, centre("E4"));
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  EXPECT_FALSE(static_cast<BoardWidget*>(board())->marks().dragFrom.has_value());

  // Released on its own square: just the first click; a click finishes it.
  QTest::mousePress(board(), Qt::LeftButton, {}, centre("G8"));
  QTest::mouseRelease(board(), Qt::LeftButton, {}, centre("G8") + QPoint(3, 3));
  EXPECT_EQ(text("Label1"), "G8 - ");
  click("F6");
  EXPECT_EQ(newest("ListBox2"), "S G8 - F6");
  // A drop on a square the piece may not go to is refused like a click.
  QTest::mousePress(board(), Qt::LeftButton, {}, centre("D2"));
  QTest::mouseRelease(board(), Qt::LeftButton, {}, centre("D5"));
  EXPECT_EQ(program_->window.findChild<QLabel*>("Label2")->text(), "Fehler");
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  // The second click of a move made by pressing is not a drag start.
  click("D2");
  QTest::mousePress(board(), Qt::LeftButton, {}, centre("D4"));
  QTest::mouseRelease(board(), Qt::LeftButton, {}, centre("D6"));
  EXPECT_EQ(newest("ListBox1"), "B D2 - D4");
  EXPECT_EQ(text("Label1"), "B D2 - D4");
}

TEST_F(WindowTest, DragReleasedOffTheBoardMovesNothing) {
  Program& p = start();
  auto centre = [&](const char* square) {
    const PixelRect r = p.form.board().geometry().squareRect(square[0] - 'A' + 1, square[1] - '0');
    return QPoint(r.left + r.width / 2, r.top + r.height / 2);
  };
  // Dragged away past each edge, level with a square the piece could reach.
  const int w = board()->width(), h = board()->height();
  const struct {
    const char* from;
    QPoint drop;
  } cases[] = {
      {"G1", QPoint(w + 40, centre("H3").y())},  // beside H3 (Ng1-h3)
      {"B1", QPoint(-40, centre("A3").y())},     // beside A3 (Nb1-a3)
      {"E2", QPoint(centre("E4").x(), h + 40)},  // below the board
      {"E2", QPoint(centre("E4").x(), -40)},     // above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + std::to_string(c.drop.x()) + "," + std::to_string(c.drop.y()));
    QTest::mousePress(board(), Qt::LeftButton, {}, centre(c.from));
    QMouseEvent away(QEvent::MouseMove, QPointF(c.drop), board()->mapToGlobal(QPointF(c.drop)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(board(), &away);
    QTest::mouseRelease(board(), Qt::LeftButton, {}, c.drop);
    EXPECT_EQ(program_->window.findChild<QListWidget*>("ListBox1")->count(), 0);
    EXPECT_FALSE(static_cast<BoardWidget*>(board())->marks().dragFrom.has_value());
    // The piece went back: nothing is selected, and the next click is a first click.
    EXPECT_LT(game().state().VonX, 0);
    EXPECT_NE(program_->window.findChild<QLabel*>("Label2")->text(), "Fehler");
  }
  move("G1", "F3");
  EXPECT_EQ(newest("ListBox1"), "S G1 - F3");
}

TEST_F(WindowTest, TargetDotsAreOptional) {
  Program& p = start();
  const BoardView& v = p.form.board();
  click("G1");
  EXPECT_TRUE(v.marks().targets.empty());  // off by default
  const QColor before = board()->grab().toImage().pixelColor(v.geometry().squareRect(6, 3).left +
                                                             v.geometry().squareRect(6, 3).width / 2,
                                                             v.geometry().squareRect(6, 3).top +
                                                             v.geometry().squareRect(6, 3).height / 2);
  action("Zugziele1")->trigger();
  EXPECT_EQ(v.marks().targets, (std::vector<game::Square>{{6, 3}, {8, 3}}));
  const PixelRect f3 = v.geometry().squareRect(6, 3);
  const QColor dot = board()->grab().toImage().pixelColor(f3.left + f3.width / 2, f3.top + f3.height / 2);
  EXPECT_EQ(before, plain(v, "F3"));
  EXPECT_LT(dot.lightness(), before.lightness());
  click("F3");
  EXPECT_TRUE(v.marks().targets.empty());
  // Kept for the next start.
  program_->window.close();
  program_.reset();
  start();
  EXPECT_TRUE(action("Zugziele1")->isChecked());
}

// Every refused line has its own row, an empty one too, wherever it stands.
TEST_F(WindowTest, RefusedLinesWindowShowsEmptyLinesAsEmptyRows) {
  Program& p = start();
  const std::string file = (dir_ / "leer.kvz").string();
  std::ofstream(file, std::ios::binary) << "\r\nB E2 - E4\r\n\r\nB A7 - A9\r\n\r\n";
  QString shown;
  onModal([&](QWidget* w) {
    auto* memo = w->findChild<QPlainTextEdit*>("DisplayMemo");
    ASSERT_NE(memo, nullptr);
    shown = memo->toPlainText();
  });
  dialogs_.fileAnswers = {file};
  QTest::mouseClick(p.window.button("Button6"), Qt::LeftButton);
  ASSERT_EQ(p.form.files().refusedLines(), (std::vector<std::string>{"", "", "B A7 - A9", ""}));
  EXPECT_EQ(shown.toStdString(), "\n\nB A7 - A9\n");
}

TEST_F(WindowTest, TurnAndTheReasonOfARefusalBesideTheVerdict) {
  start();
  EXPECT_EQ(text("LabelAmZug"), "Weiß am Zug");
  EXPECT_EQ(text("LabelGrund"), "");
  move("E2", "E4");
  EXPECT_EQ(text("LabelAmZug"), "Schwarz am Zug");
  struct Case {
    const char *from, *to, *reason;
  };
  const Case refused[] = {
      {"D2", "D4", "Schwarz ist am Zug"},
      {"A8", "A5", "Der Weg ist versperrt"},
      {"G8", "G6", "So zieht diese Figur nicht"},
      {"D8", "D7", "Auf dem Zielfeld steht eine eigene Figur"},
      {"D5", "D4", "Auf dem Feld steht keine Figur"},
  };
  for (const Case& c : refused) {
    move(c.from, c.to);
    EXPECT_EQ(text("LabelGrund"), c.reason) << c.from << c.to;
    EXPECT_EQ(text("Label2"), "Fehler") << c.from << c.to;  // the verdict keeps its text
  }
  move("F7", "F6");
  move("D1", "H5");  // check
  move("G8", "H6");  // leaves the king in check
  EXPECT_EQ(text("LabelGrund"), "Der eigene König stünde im Schach");
  EXPECT_EQ(text("Label2"), "König bedroht");
  move("G7", "G6");
  EXPECT_EQ(text("LabelGrund"), "");
  EXPECT_EQ(text("LabelAmZug"), "Weiß am Zug");
}

TEST_F(WindowTest, TheEndOfTheGameHasALineOfItsOwn) {
  Program& p = start();
  EXPECT_EQ(text("LabelStand"), "");
  for (int round = 0; round < 2; ++round)
    for (const char* m : {"G1F3", "G8F6", "F3G1", "F6G8"}) move(std::string(m, 2).c_str(), std::string(m + 2, 2).c_str());
  EXPECT_EQ(text("LabelStand"), "Remis möglich: dreifache Wiederholung");
  for (const char* m : {"F2F3", "E7E5", "G2G4", "D8H4"}) move(std::string(m, 2).c_str(), std::string(m + 2, 2).c_str());
  EXPECT_EQ(text("LabelStand"), "Schachmatt – Schwarz gewinnt");
  EXPECT_EQ(text("Label2"), "Schach");  // the verdict on the move stays where it was
  move("E2", "E4");
  EXPECT_EQ(text("LabelGrund"), "Die Partie ist beendet");
  EXPECT_EQ(text("LabelStand"), "Schachmatt – Schwarz gewinnt");
  EXPECT_EQ(text("LabelAmZug"), "");  // nobody is to move any more
  QTest::mouseClick(p.window.button("Button7"), Qt::LeftButton);  // "<<"
  EXPECT_EQ(text("LabelStand"), "");  // the pawn moves since broke the repetition
  EXPECT_EQ(text("LabelAmZug"), "Schwarz am Zug");
}

TEST_F(WindowTest, EveryStatusLineTextFitsItsLine) {
  Program& p = start();
  QLabel* stand = p.window.findChild<QLabel*>("LabelStand");
  QLabel* grund = p.window.findChild<QLabel*>("LabelGrund");
  auto fits = [](QLabel* l) {
    return l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width();
  };
  using game::Ende;
  game::GameState& s = game().state();
  for (Ende e : {Ende::Laeuft, Ende::Schachmatt, Ende::Patt, Ende::UngenuegendesMaterial,
                 Ende::FuenfundsiebzigZuege, Ende::FuenffacheWiederholung})
    for (int claims = 0; claims < 4; ++claims)
      for (bool weiss : {true, false}) {
        s.Stand = {};
        s.Stand.ende = e;
        s.Stand.weissGewinnt = weiss;
        s.Stand.dreifacheWiederholung = claims & 1;
        s.Stand.fuenfzigZuege = claims & 2;
        p.window.sync();
        EXPECT_TRUE(fits(stand)) << stand->text().toStdString();
      }
  s.Stand = {};
  for (int g = 0; g <= static_cast<int>(game::Ablehnung::abPartieVorbei); ++g)
    for (bool weiss : {true, false}) {
      s.Grund = static_cast<game::Ablehnung>(g);
      s.WeissAmZug = weiss;
      p.window.sync();
      EXPECT_TRUE(fits(grund)) << grund->text().toStdString();
    }
}

TEST_F(WindowTest, TheCompactBarSaysTheGameIsOver) {
  Program& p = start();
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);  // compact
  QWidget* bar = p.window.findChild<QWidget*>("Panel9");
  ASSERT_TRUE(bar->isVisible());
  auto* stand = bar->findChild<QLabel*>("LabelStand9");
  ASSERT_NE(stand, nullptr);
  EXPECT_FALSE(stand->isVisible());  // a running game: the bar is the move's
  for (const char* m : {"F2F3", "E7E5", "G2G4", "D8H4"}) move(std::string(m, 2).c_str(), std::string(m + 2, 2).c_str());
  EXPECT_TRUE(stand->isVisible());
  EXPECT_EQ(stand->text().toStdString(), "0-1");
  EXPECT_EQ(stand->toolTip().toStdString(), "Schachmatt – Schwarz gewinnt");
  // The result is whole even in the narrowest bar; the verdict stays beside
  // it and is whole once the bar has room.
  auto* verdict = p.window.findChild<QLabel*>("Label9");
  EXPECT_EQ(verdict->text().toStdString(), "Schach");
  auto whole = [](QLabel* l) { return l->width() >= l->fontMetrics().horizontalAdvance(l->text()); };
  EXPECT_TRUE(whole(stand));
  EXPECT_LE(stand->geometry().right(), bar->width());
  p.window.resize(p.window.width() + 120, p.window.height());
  QApplication::processEvents();
  EXPECT_TRUE(whole(verdict));
  EXPECT_TRUE(whole(stand));
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);  // normal again
  EXPECT_FALSE(bar->isVisible());
  QTest::mouseClick(p.window.button("Button7"), Qt::LeftButton);  // "<<"
  QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
  EXPECT_FALSE(stand->isVisible());
}

TEST_F(WindowTest, PromotionPiecesToPickFromWithAHint) {
  Program& p = start();
  for (const char* m : {"B2B4", "A7A5", "B4A5", "B7B6", "A5B6", "C8B7", "B6C7", "B7C6"}) move(std::string(m, 2).c_str(), std::string(m + 2, 2).c_str());
  QWidget* row = p.window.findChild<QWidget*>("Panel12");
  EXPECT_FALSE(row->isVisible());
  move("C7", "D8");  // takes the queen and promotes
  ASSERT_TRUE(game().Timer1.enabled());
  EXPECT_TRUE(row->isVisible());
  const QString hint = p.window.findChild<QLabel*>("UmwandlungHinweis")->text();
  EXPECT_TRUE(hint.contains("gespeichert")) << hint.toStdString();
  EXPECT_TRUE(hint.contains("gesendet")) << hint.toStdString();
  QTest::mouseClick(p.window.findChild<QToolButton*>("UmwandlungSpringer"), Qt::LeftButton);
  EXPECT_FALSE(game().Timer1.enabled());
  EXPECT_FALSE(row->isVisible());
  bool knight = false;
  for (const auto& f : p.form.state().Reihe_Springer_weiss) knight = knight || f.isOn(4, 8);
  EXPECT_TRUE(knight);
  EXPECT_EQ(newest("ListBox1"), "B C7 x D8=S");
  move("E8", "D8");  // the knight can be taken, the game goes on
  EXPECT_EQ(newest("ListBox2"), "K E8 x D8");
}

// The compact layout hides the right panel: the open choice, its pieces and
// "Annehmen" stand in the compact bar, so that the promotion is saved (and
// mailed) without another click on the board.
TEST_F(WindowTest, CompactLayoutShowsTheOpenPromotionAndSavesItOnAccept) {
  const struct {
    const char* name;
    const char* button;
    const char* saved;
  } cases[] = {{"Annehmen", "Button3Kompakt", "B C7 x D8+"}, {"a knight", "Umwandlung9Springer", "B C7 x D8=S"},
               {"Enter", nullptr, "B C7 x D8+"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program& p = start();
    const std::string shared = (dir_ / "spiel.kvz").string();
    p.form.files().SaveName = shared;
    QTest::mouseClick(p.window.findChild<QCheckBox*>("CheckBox2"), Qt::LeftButton);  // "Save/Load"
    ASSERT_TRUE(game().CheckBox2.checked());
    QTest::mouseClick(p.window.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);  // compact
    QApplication::processEvents();
    const int width = p.window.width();
    QWidget* choice = p.window.findChild<QWidget*>("Umwandlung9");
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isVisible());
    for (const char* m : {"B2B4", "A7A5", "B4A5", "B7B6", "A5B6", "C8B7", "B6C7", "B7C6", "C7D8"})
      move(std::string(m, 2).c_str(), std::string(m + 2, 2).c_str());
    QApplication::processEvents();
    ASSERT_TRUE(game().Timer1.enabled());
    EXPECT_TRUE(choice->isVisible());
    EXPECT_TRUE(choice->toolTip().contains("gespeichert")) << choice->toolTip().toStdString();
    auto* accept = p.window.findChild<QPushButton*>("Button3Kompakt");
    EXPECT_TRUE(accept->isVisible());
    EXPECT_EQ(accept->text().toStdString(), "Annehmen");
    EXPECT_EQ(p.window.width(), width);  // the bar makes room, the window stays
    EXPECT_LE(p.window.minimumSizeHint().width(), width);
    EXPECT_EQ(pp::test::readFile(shared).find("C7 x D8"), std::string::npos);  // not yet saved
    if (c.button)
      QTest::mouseClick(p.window.findChild<QAbstractButton*>(c.button), Qt::LeftButton);
    else
      QTest::keyClick(&p.window, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(game().Timer1.enabled());
    EXPECT_FALSE(choice->isVisible());
    EXPECT_NE(pp::test::readFile(shared).find(std::string(c.saved) + "\r\n"), std::string::npos)
        << pp::test::readFile(shared);
    program_.reset();
    std::filesystem::remove(settingsFile_);
    std::filesystem::remove(shared);
  }
}

TEST_F(WindowTest, NewGameAndClosingAskBeforeUnsavedMovesAreLost) {
  Program& p = start();
  QPushButton* neu = p.window.button("Button2");
  QTest::mouseClick(neu, Qt::LeftButton);  // nothing to lose: no question
  EXPECT_TRUE(dialogs_.messages.empty());
  move("E2", "E4");
  dialogs_.messageAnswers = {MsgResult::No};
  QTest::mouseClick(neu, Qt::LeftButton);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(dialogs_.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");  // kept
  dialogs_.messageAnswers = {MsgResult::No};
  p.window.close();
  EXPECT_TRUE(p.window.isVisible());  // the window and its game stay
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");
  // Saved: nothing to ask about.
  dialogs_.fileAnswers = {(dir_ / "partie.kvz").string()};
  QTest::mouseClick(p.window.button("Button5"), Qt::LeftButton);
  dialogs_.messages.clear();
  QTest::mouseClick(neu, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_TRUE(p.form.state().ListBox1.items.empty());
  // A move after the save is new again; yes throws it away.
  move("D2", "D4");
  dialogs_.messageAnswers = {MsgResult::Yes};
  p.window.close();
  EXPECT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_FALSE(p.window.isVisible());
}

TEST_F(WindowTest, LoadingByHandShowsRefusedLinesOnceAndKeepsTheAddress) {
  Program& p = start();
  auto* saveLoad = p.window.findChild<QCheckBox*>("CheckBox2");
  QTest::mouseClick(saveLoad, Qt::LeftButton, {}, QPoint(5, saveLoad->height() / 2));
  ASSERT_TRUE(game().CheckBox2.checked());
  // Closes every refused-lines window that comes up, and counts them.
  int shown = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->objectName() == "TMessageForm") {
      ++shown;
      w->close();
    }
  });
  closer.start(5);
  auto* address = p.window.findChild<QLineEdit*>("EmailGegnerEdit");
  const QString before = address->text();
  std::ofstream(dir_ / "partie1.kvz", std::ios::binary) << "B E2 - E4\r\nB E7 - E9\r\n";
  dialogs_.fileAnswers = {(dir_ / "partie1.kvz").string()};
  QTest::mouseClick(p.window.button("Button6"), Qt::LeftButton);
  QTest::qWait(400);  // several polls of the file
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(address->text(), before);  // no "@": not an address
  EXPECT_EQ(newest("ListBox1"), "B E2 - E4");

  std::ofstream(dir_ / "gegner@example.org.kvz", std::ios::binary) << "B D2 - D4\r\n";
  dialogs_.fileAnswers = {(dir_ / "gegner@example.org.kvz").string()};
  QTest::mouseClick(p.window.button("Button6"), Qt::LeftButton);
  QTest::qWait(100);
  EXPECT_EQ(address->text(), "gegner@example.org");
  EXPECT_EQ(shown, 1);
}

TEST_F(WindowTest, BuiltInPiecesAreTransparentAndDistinct) {
  // Mean lightness of the opaque pixels, as drawn on a board of the
  // first-start size, where the fitted pictures are narrow.
  const PiecePictures pics;
  const int w = BoardGeometry::fittedPictureWidth(343), h = BoardGeometry::fittedPictureHeight(362);
  double darkestWhite = 1, lightestBlack = 0;
  for (int i = 0; i < kSeriesCount; ++i) {
    QImage img = PiecePictures::builtIn(i);
    ASSERT_EQ(img.size(), QSize(30, 30)) << kSeriesFiles[std::size_t(i)];
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    const QImage& drawn = pics.scaled(i, w, h);
    double sum = 0, weight = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor c = drawn.pixelColor(x, y);
        sum += c.alphaF() * c.lightnessF();
        weight += c.alphaF();
      }
    const double mean = sum / weight;
    if (i < 6) darkestWhite = std::min(darkestWhite, mean);
    else lightestBlack = std::max(lightestBlack, mean);
  }
  // Every white piece clearly lighter than every black one.
  EXPECT_GT(darkestWhite - lightestBlack, 0.15) << darkestWhite << " " << lightestBlack;
}

}  // namespace
}  // namespace pp::app

namespace pp::app {
namespace {

// The send window of "&Senden" as the player sees it, against a port where
// no server listens: it must stay open and say why, until "Beenden".
TEST_F(WindowTest, SendWindowShowsTheComposedMailAndWhyItWasNotSent) {
  Program& p = start();
  mailSettings("[Data]\nHostName=127.0.0.1\nPort=1\n[Window]\nTop=30\nLeft=40\n", "alice@chess.test",
               "bob@chess.test");
  p.form.Edit3.text = "Bob";
  p.form.Edit1.text = "";
  move("E2", "E4");

  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Kalvorins SMTP-Email-Client");
    EXPECT_EQ(w->pos(), QPoint(40, 30));
    auto text = [w](const char* name) { return w->findChild<QLineEdit*>(name)->text().toStdString(); };
    EXPECT_EQ(text("ToEdit"), "bob@chess.test(Bob)");
    EXPECT_EQ(text("FromEdit"), "alice@chess.test");
    EXPECT_EQ(text("SubjectEdit"), "KALVORINS-EMAIL-SCHACH: B E2 - E4");
    EXPECT_FALSE(w->findChild<QLineEdit*>("SubjectEdit")->isEnabled());
    EXPECT_EQ(w->findChild<QLineEdit*>("PWDEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("FileAttachMemo")->toPlainText(), "bob@chess.test.kvz");
    QTest::keyClicks(w->findChild<QPlainTextEdit*>("MsgMemo"), "Hallo Bob");

    QTest::mouseClick(w->findChild<QPushButton*>("Senden"), Qt::LeftButton);
    auto* status = w->findChild<QLabel*>("StatusLabel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().contains("keine Verbindung"); }, 10000))
        << status->text().toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->findChild<QPushButton*>("Senden")->isEnabled());
    EXPECT_TRUE(w->findChild<QPlainTextEdit*>("DisplayMemo")->toPlainText().contains("RequestDone Rq=8 Error="));
    EXPECT_FALSE(w->findChild<QPlainTextEdit*>("DisplayMemo")->toPlainText().contains("MAIL FROM"));
    QTest::mouseClick(w->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    checked = true;
  });
  p.window.button("BitBtn2")->click();
  EXPECT_TRUE(checked);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "bob@chess.test.kvz"));
  EXPECT_EQ(p.form.GegnerAdresse, "bob@chess.test");
}

}  // namespace
}  // namespace pp::app

namespace pp::app {
namespace {

// The same window against the real Postfix: "Senden" and the window closes
// by itself once the server has taken the mail.
TEST_F(WindowTest, SendWindowClosesItselfAfterTheServerTookTheMail) {
  PP_REQUIRE_MAIL_SERVERS();
  const auto& env = net::testsupport::MailEnv::get();
  Program& p = start();
  mailSettings("[Data]\nHostName=" + env.smtpHost() + "\nPort=" + std::to_string(env.smtpPort()) + "\n",
               env.user("alice").address, env.user("bob").address);
  move("E2", "E4");
  const std::string greeting = "Gruss-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  bool closedByItself = false;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(w->findChild<QPlainTextEdit*>("MsgMemo"), QString::fromStdString(greeting));
    QPointer<QDialog> alive(w);
    QTest::mouseClick(w->findChild<QPushButton*>("Senden"), Qt::LeftButton);
    closedByItself = QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 20000);
    if (!closedByItself && alive) alive->close();
  });
  p.window.button("BitBtn2")->click();
  EXPECT_TRUE(closedByItself);
  EXPECT_EQ(text("Label14"), "Zug an bob@chess.test gesendet");
  const auto mail = net::testsupport::waitForMail(env, "bob", greeting);
  ASSERT_TRUE(mail.has_value());
  EXPECT_NE(mail->bytes.find("Subject: KALVORINS-EMAIL-SCHACH: B E2 - E4\n"), std::string::npos);
}

}  // namespace
}  // namespace pp::app
