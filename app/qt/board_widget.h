#pragma once
// The board control: draws the board view's squares, coordinates and the
// pieces of the game's twelve lists, and passes mouse clicks on. It decides
// nothing itself.

#include <QImage>
#include <QLayout>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "pp/app/board_view.h"
#include "pp/game/game_state.h"

class QPainter;

namespace pp::app {

// The pictures of the twelve series; starts with the built-in set, which is
// drawn from vector shapes at whatever size it is shown.
class PiecePictures {
 public:
  PiecePictures();
  // The series' picture: a loaded one, or the built-in one at 30 x 30.
  const QImage& operator[](int series) const;
  bool isBuiltIn(int series) const { return builtIn_[static_cast<std::size_t>(series)]; }
  // Reads a picture file; throws with the image library's text when it is no
  // image, leaving the series' picture as it was.
  void load(int series, const std::string& path);
  // The built-in picture at 30 x 30.
  static QImage builtIn(int series);
  // The picture drawn into a transparent w x h box: as large as fits, its
  // proportions kept, centred; the built-in set rendered sharp at that size.
  // With a device pixel ratio above 1 (a high-density screen) it has that
  // many pixels more each way, so it stays sharp there too. Kept until the
  // size or the picture changes.
  const QImage& scaled(int series, int w, int h, qreal dpr = 1) const;
  // The same as a new picture, leaving the board's kept one alone (icons).
  QImage picture(int series, int side) const;
  // Draws the picture into box; with vector set, the built-in set as shapes
  // (for a picture export that stays sharp at any size).
  void draw(QPainter& p, int series, const QRect& box, bool vector) const;

 private:
  mutable std::array<QImage, kSeriesCount> images_;  // a built-in one made when first asked for
  std::array<bool, kSeriesCount> builtIn_{};
  mutable std::array<QImage, kSeriesCount> scaled_;
};

// Draws the whole board into p: squares first, then the marks (last move,
// selection, targets), the coordinates, then the pieces that stand on the
// board. vectorPieces: the built-in set as shapes instead of pictures.
void paintBoard(QPainter& p, const BoardView& view, const game::GameState& game, const PiecePictures& pics,
                const BoardMarks& marks = {}, bool vectorPieces = false);

class BoardWidget : public QWidget {
 public:
  BoardWidget(BoardView& view, const game::GameState& game, PiecePictures& pics, QWidget* parent = nullptr);

  std::function<void(int x, int y)> onClick;            // left button; also the drop of a dragged piece
  std::function<void(const QPoint& global)> onMenu;     // right button
  std::function<void(int w, int h)> onResize;
  // The keyboard: the focus square drawn while the board has the focus, and
  // the keys, which return whether they did something.
  std::function<game::Square()> cursor;
  std::function<bool(QKeyEvent* e)> onKey;
  // What a screen reader says of a square and of the whole board.
  std::function<QString(game::Square)> squareSpeech;
  std::function<QString()> boardSpeech;
  // The square shown at screen column/row 0..7 (top left is 0, 0).
  game::Square squareAtScreen(int column, int row) const;
  BoardGeometry boardGeometry() const { return view_.geometry(); }
  // The board is being played by keyboard (not a mouse click's focus).
  bool keyboardInUse() const { return keyboard_; }

  QSize sizeHint() const override { return {335, 308}; }
  // The marks as they are drawn now (with the drag in progress).
  BoardMarks marks() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // Keys the board plays with are the board's, not the window's shortcuts.
  bool event(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  BoardView& view_;
  const game::GameState& game_;
  PiecePictures& pics_;
  // A press that selected a square may become a drag.
  std::optional<game::Square> pressed_;
  QPoint pressAt_;
  bool dragging_ = false;
  // The focus square shows once the keyboard is used on the board, not for
  // a mouse click.
  bool keyboard_ = false;
  QPoint dragAt_;
};

// The board's area beside the panels: it holds the board control as the
// largest square that fits, centred, with the move row under it as wide as
// the board, so squares stay square at any window size and the click
// mapping keeps working on the control alone.
class BoardArea : public QWidget {
 public:
  explicit BoardArea(BoardWidget* board, QWidget* below = nullptr, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {335, 308}; }
  // The move row's height: the strip the default window leaves under the board.
  static constexpr int kBelowHeight = 19;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  BoardWidget* board_;
  QWidget* below_;
};

// The row of the board area and the side panel: the board takes all the
// height it can, the panel what width the board does not need, so no gap
// opens between them in a wide window. Add the area first, then the panel.
class BoardRowLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~BoardRowLayout() override;
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  std::vector<QLayoutItem*> items_;
};

}  // namespace pp::app
