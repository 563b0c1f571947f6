#pragma once
// The board control: draws the board view's squares, coordinates and the
// pieces of the game's twelve lists, and passes mouse clicks on. It decides
// nothing itself.

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

#include "pp/app/board_view.h"
#include "pp/game/GameState.h"

class QPainter;

namespace pp::app {

// The pictures of the twelve series; starts with the built-in set.
class PiecePictures {
 public:
  PiecePictures();
  const QImage& operator[](int series) const { return images_[static_cast<std::size_t>(series)]; }
  // Reads a picture file; throws with the image library's text when it is no
  // image, leaving the series' picture as it was.
  void load(int series, const std::string& path);
  static QImage builtIn(int series);
  // The picture stretched to w x h, kept until the size or picture changes.
  const QImage& scaled(int series, int w, int h) const;

 private:
  std::array<QImage, kSeriesCount> images_;
  mutable std::array<QImage, kSeriesCount> scaled_;
};

// Draws the whole board into p: squares first, then the coordinates, then
// the pieces that stand on the board.
void paintBoard(QPainter& p, const BoardView& view, const game::GameState& game, const PiecePictures& pics);

class BoardWidget : public QWidget {
 public:
  BoardWidget(BoardView& view, const game::GameState& game, PiecePictures& pics, QWidget* parent = nullptr);

  std::function<void(int x, int y)> onClick;            // left button
  std::function<void(const QPoint& global)> onMenu;     // right button
  std::function<void(int w, int h)> onResize;

  QSize sizeHint() const override { return {335, 308}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  BoardView& view_;
  const game::GameState& game_;
  PiecePictures& pics_;
};

// The board's area beside the panels: it holds the board control as the
// largest square that fits, centred, so squares stay square at any window
// size and the click mapping keeps working on the control alone.
class BoardArea : public QWidget {
 public:
  explicit BoardArea(BoardWidget* board, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {335, 308}; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  BoardWidget* board_;
};

}  // namespace pp::app
