#pragma once
// The Qt window TSchach_Form: shows the headless window model and forwards
// every user event to its handlers. Nothing here decides a game question.

#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "board_widget.h"
#include "games_list_window.h"
#include "receive_window.h"
#include "pp/app/schach_form.h"
#include "pp/platform/qt_event_loop.h"

class QCheckBox;
class QLayout;
class QVBoxLayout;
class QFrame;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pp::app {

// A label that reports single clicks, as the clock and side labels need.
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class MainWindow : public QWidget {
 public:
  MainWindow(TSchach_Form& form, QtEventLoop& loop, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Brings every widget in line with the model.
  void sync();
  // Keeps the model's stored geometry on a screen (start-up).
  void fitToScreen();
  BoardWidget* boardWidget() const { return board_; }
  QPushButton* button(const char* objectName) const;
  PiecePictures& pictures() { return pics_; }

  // Opens the information window and the about window (modal).
  void Button8Click();
  void SpeedButton4Click();
  void Button4Click();
  // The refused-lines window of a load, modal.
  void showMessageForm(files::TMessageForm& m);
  // The receive windows: the start-up one and the running receipt's.
  ReceiveWindow* startupReceiveWindow() const { return startupReceive_; }
  ReceiveWindow* receiptWindow() const { return receipt_; }
  // What the board last announced to a screen reader (a value change), and
  // how often it announced something.
  const QString& announced() const { return boardSpoken_; }
  int announcements() const { return announcements_; }
  // The "Partien" window (made at its first showing), shown and brought up.
  void showGamesWindow();
  GamesListWindow* gamesWindow() const { return games_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void build();
  // The builders of build(), one a region of the window.
  QWidget* buildCompactBar();
  QWidget* buildCompactPromotion();
  QWidget* buildBoard();
  QWidget* buildSidePanel();
  QWidget* buildMovePanel();
  void buildStatusLines(QVBoxLayout* side);
  QWidget* buildPromotionPanel();
  QLayout* buildMoveLists();
  QWidget* buildOptionsPanel();
  QWidget* buildMailBar();
  void buildMenus();
  // Runs a handler of the model; an exception goes to the error box.
  void run(const std::function<void()>& fn);
  ClickLabel* clickLabel(const QString& name, const QString& text, const QString& hint, std::function<void()> fn);
  QPushButton* pushButton(const QString& name, const QString& text, const QString& hint, std::function<void()> fn);
  QToolButton* toolButton(const QString& name, const QString& glyph, const QString& hint, std::function<void()> fn);
  void applyGeometry();
  void syncMessageWindow();
  // The window's normal geometry into the model (not while maximized).
  void recordGeometry();

  TSchach_Form& form_;
  QtEventLoop& loop_;
  PiecePictures pics_;
  BoardWidget* board_ = nullptr;
  QFrame *panel9_ = nullptr, *panel1_ = nullptr, *panel8_ = nullptr, *panel6_ = nullptr;
  QLabel *label1_ = nullptr, *label2_ = nullptr, *label7_ = nullptr, *label9_ = nullptr, *panel6Caption_ = nullptr;
  ClickLabel *label5_ = nullptr, *label6_ = nullptr, *label11_ = nullptr, *label13_ = nullptr;
  QLabel* label14_ = nullptr;

  QPushButton* button3_ = nullptr;
  QLabel *amZug_ = nullptr, *grund_ = nullptr, *stand_ = nullptr, *stand9_ = nullptr;
  QFrame* promotion_ = nullptr;
  std::array<QToolButton*, 4> promotionButtons_{};
  // The same choice in the compact bar, where the right panel is hidden.
  QFrame* promotion9_ = nullptr;
  QPushButton* button3Kompakt_ = nullptr;
  std::array<QToolButton*, 4> promotionButtons9_{};
  QListWidget *list1_ = nullptr, *list2_ = nullptr;
  QCheckBox *check1_ = nullptr, *check2_ = nullptr, *check3_ = nullptr;
  QLineEdit *edit1_ = nullptr, *edit3_ = nullptr, *mineEdit_ = nullptr, *theirsEdit_ = nullptr;
  QToolButton *speed5_ = nullptr, *speed6_ = nullptr;
  QMenu* popup1_ = nullptr;
  // The move row under the board.
  QWidget* buildMoveRow();
  void syncAccessibility();
  QLineEdit* moveField_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  QString boardSpoken_;
  int announcements_ = 0;
  std::vector<std::pair<QAction*, MenuItem*>> menuItems_;
  QWidget* lastFocus_ = nullptr;
  bool syncing_ = false;
  int appliedRevision_ = -1;  // the model's geometryRevision last applied
  ReceiveWindow* startupReceive_ = nullptr;
  ReceiveWindow* receipt_ = nullptr;
  // The message window shown while "&Next" fills it (not modally).
  QDialog* messageWindow_ = nullptr;
  QPlainTextEdit* messageMemo_ = nullptr;
  bool modalMessage_ = false;
  GamesListWindow* games_ = nullptr;
};

}  // namespace pp::app
