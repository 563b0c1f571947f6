#pragma once
// Where the board view puts things, in pixels of the board control, on the
// arithmetic of the move input's click mapping (pp/game/board_pixels.h). A
// pixel belongs to the square the click mapping gives it, so drawing and
// clicking never disagree by a pixel.

#include <string>
#include <vector>

#include "pp/platform/controls.h"

namespace pp::app {

// Coordinate labels: one each, dark purple on the light strip.
inline constexpr Color kLabelColor{0x00400040};

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct AxisLabel {
  std::string text;
  int x = 0, y = 0;  // centre of the text
  Color color;
};

class BoardGeometry {
 public:
  BoardGeometry(int width, int height, bool turned, bool coordinates);

  int width() const { return w_; }
  int height() const { return h_; }
  bool turned() const { return turned_; }
  bool coordinates() const { return coords_; }
  // A square's size in pixels (fractional, as the click mapping divides).
  double squareWidth() const { return cw_; }
  double squareHeight() const { return ch_; }

  // Square (file, rank), each 1..8, as the pixels the click mapping sends to it.
  PixelRect squareRect(int file, int rank) const;
  // The click mapping itself: pixel to (file, rank), clamped to 1..8.
  void squareAt(int x, int y, int& file, int& rank) const;
  // A point of the board space (axes 1..9) in pixels.
  double pixelX(double boardX) const;
  double pixelY(double boardY) const;
  // Whether a piece at (x, y) of the board space is on the board (captured
  // pieces are parked right of it).
  static bool onBoard(double boardX, double boardY);
  // The rectangle a picture of size w x h takes when centred on (x, y).
  PixelRect pictureRect(double boardX, double boardY, int w, int h) const;

  // The file letters and rank numbers, each once, centred on its file in the
  // strip under the squares and on its rank in the strip left of them;
  // empty while the coordinates are hidden.
  std::vector<AxisLabel> labels() const;
  // The strips the click mapping leaves: left of the squares and under them.
  PixelRect rankStrip() const;
  PixelRect fileStrip() const;

  // Fitted picture size for a board control of w x h.
  static int fittedPictureWidth(int w) { return w / 8 - w / 16; }
  static int fittedPictureHeight(int h) { return h / 8; }

 private:
  int edgeX(int column) const;  // left pixel of screen column 0..8
  int edgeY(int row) const;     // top pixel of screen row 0..8
  int w_, h_;
  bool turned_, coords_;
  double ox_, oy_, cw_, ch_;
};

}  // namespace pp::app
