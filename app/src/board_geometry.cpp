#include "pp/app/board_geometry.h"

#include <cmath>

#include "pp/game/board_pixels.h"

namespace pp::app {

BoardGeometry::BoardGeometry(int width, int height, bool turned, bool coordinates)
    : w_(width), h_(height), turned_(turned), coords_(coordinates) {
  const game::BoardPixels p = game::boardPixels(w_, h_, coords_);
  ox_ = p.left;
  oy_ = p.top;
  cw_ = p.squareWidth;
  ch_ = p.squareHeight;
}

// Screen column of pixel x and screen row of pixel y, exactly as the click
// mapping computes them (before turning and clamping).
static int columnOf(double x, double ox, double cw) { return static_cast<int>(std::trunc((x - ox) / cw)); }

// A square starts at the first pixel the mapping gives to it; found from the
// estimate and corrected against the mapping's own rounding.
int BoardGeometry::edgeX(int column) const {
  int x = static_cast<int>(ox_) + static_cast<int>(std::ceil(column * cw_));
  while (x > static_cast<int>(ox_) && columnOf(x - 1, ox_, cw_) >= column) --x;
  while (columnOf(x, ox_, cw_) < column) ++x;
  return x;
}

int BoardGeometry::edgeY(int row) const {
  int y = static_cast<int>(oy_) + static_cast<int>(std::ceil(row * ch_));
  while (y > static_cast<int>(oy_) && columnOf(y - 1, oy_, ch_) >= row) --y;
  while (columnOf(y, oy_, ch_) < row) ++y;
  return y;
}

PixelRect BoardGeometry::squareRect(int file, int rank) const {
  int col = turned_ ? 8 - file : file - 1;
  int row = turned_ ? rank - 1 : 8 - rank;
  int x0 = edgeX(col), x1 = edgeX(col + 1);
  int y0 = edgeY(row), y1 = edgeY(row + 1);
  return {x0, y0, x1 - x0, y1 - y0};
}

void BoardGeometry::squareAt(int x, int y, int& file, int& rank) const {
  const game::Square sq = game::pixelToSquare(x, y, w_, h_, coords_, turned_);
  file = sq.x;
  rank = sq.y;
}

double BoardGeometry::pixelX(double bx) const { return ox_ + (turned_ ? 9 - bx : bx - 1) * cw_; }
double BoardGeometry::pixelY(double by) const { return oy_ + (turned_ ? by - 1 : 9 - by) * ch_; }

bool BoardGeometry::onBoard(double bx, double by) { return bx >= 1 && bx <= 9 && by >= 1 && by <= 9; }

PixelRect BoardGeometry::pictureRect(double bx, double by, int w, int h) const {
  int px = static_cast<int>(std::floor(pixelX(bx)));
  int py = static_cast<int>(std::floor(pixelY(by)));
  return {px - w / 2, py - h / 2, w, h};
}

PixelRect BoardGeometry::rankStrip() const {
  const PixelRect a = squareRect(turned_ ? 8 : 1, 1);
  return {0, 0, a.left, h_};
}

PixelRect BoardGeometry::fileStrip() const {
  const PixelRect a = squareRect(1, turned_ ? 8 : 1);
  const int top = a.top + a.height;
  return {0, top, w_, h_ - top};
}

std::vector<AxisLabel> BoardGeometry::labels() const {
  std::vector<AxisLabel> out;
  if (!coords_) return out;
  const PixelRect files = fileStrip(), ranks = rankStrip();
  static const char* const kLetters = "ABCDEFGH";
  for (int f = 1; f <= 8; ++f) {
    const PixelRect sq = squareRect(f, 1);
    out.push_back({std::string(1, kLetters[f - 1]), sq.left + sq.width / 2, files.top + files.height / 2, kLabelColor});
  }
  for (int r = 1; r <= 8; ++r) {
    const PixelRect sq = squareRect(1, r);
    out.push_back({std::string(1, static_cast<char>('0' + r)), ranks.width / 2, sq.top + sq.height / 2, kLabelColor});
  }
  return out;
}

}  // namespace pp::app
