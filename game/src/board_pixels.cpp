#include "pp/game/board_pixels.h"

#include <cmath>

namespace pp::game {

BoardPixels boardPixels(int W, int H, bool coordinates) {
  if (coordinates) return {10, -3, (W - 10) / 8.0, (H - 10) / 8.0};
  return {0, 0, W / 8.0, H / 8.0};
}

Square pixelToSquare(int X, int Y, int W, int H, bool coordinates, bool rotated) {
  const BoardPixels p = boardPixels(W, H, coordinates);
  const double a = (X - p.left) / p.squareWidth;
  const double b = (Y - p.top) / p.squareHeight;
  // A board of no size gives infinities or NaN: keep them in range before
  // they become integers.
  auto whole = [](double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v < -1) v = -1;
    if (v > 9) v = 9;
    return static_cast<int>(v);
  };
  const int ia = whole(a), ib = whole(b);
  int col = rotated ? 8 - ia : ia + 1;
  int row = rotated ? ib + 1 : 8 - ib;
  auto clamp = [](int v) { return v < 1 ? 1 : (v > 8 ? 8 : v); };
  return {clamp(col), clamp(row)};
}

void squareToPixel(Square sq, int W, int H, bool coordinates, bool rotated, int& X, int& Y) {
  const BoardPixels p = boardPixels(W, H, coordinates);
  const int a = rotated ? 8 - sq.x : sq.x - 1;
  const int b = rotated ? sq.y - 1 : 8 - sq.y;
  X = static_cast<int>(std::floor(p.left + (a + 0.5) * p.squareWidth));
  Y = static_cast<int>(std::floor(p.top + (b + 0.5) * p.squareHeight));
}

}  // namespace pp::game
