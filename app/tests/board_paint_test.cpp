// The board as painted: pieces measured from the pixels of a painted board
// at sizes from a small window to a large screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "board_widget.h"
#include "pp/app/schach_form.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

struct Piece {
  int file, rank;
};

class BoardPaintTest : public ::testing::Test {
 protected:
  // dpr: a high-density screen's, with that many pixels each way for every
  // one of the board.
  QImage paint(int side, int dpr = 1) {
    form_.FormResize(side, side);
    QImage img(side * dpr, side * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    paintBoard(p, form_.board(), form_.state(), pics_, form_.board().marks());
    return img;
  }
  // The pixels of a square that are not the square's colour: the piece.
  Box pieceOn(const QImage& img, int file, int rank, int* inBetween = nullptr, int* inked = nullptr) {
    const int dpr = static_cast<int>(img.devicePixelRatio());
    PixelRect r = form_.board().geometry().squareRect(file, rank);
    r = {r.left * dpr, r.top * dpr, r.width * dpr, r.height * dpr};
    const Color sc = form_.board().squareColor(file, rank);
    const QColor square(sc.red(), sc.green(), sc.blue());
    Box b;
    int between = 0, ink = 0;
    for (int y = r.top; y < r.top + r.height; ++y)
      for (int x = r.left; x < r.left + r.width; ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c == square) continue;
        ++ink;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        // Neither square, nor the piece's near-white or near-black: an edge
        // pixel blended from both.
        const int l = c.lightness();
        if (l > 40 && l < 215 && c != QColor(200, 200, 200)) ++between;
      }
    if (inBetween) *inBetween = between;
    if (inked) *inked = ink;
    return b;
  }

  pp::test::TempDir tmp_{"paint"};
  ManualClock clock_;
  PollLoop loop_{clock_};
  HeadlessDialogs dialogs_;
  TSchach_Form form_{loop_, dialogs_, tmp_.path("settings.conf")};
  PiecePictures pics_;
};

TEST_F(BoardPaintTest, PiecesKeepTheirProportionsAndStaySharpAtEverySize) {
  // The white king on E1 and the black knight on G8, from a small board to
  // a large screen's.
  const Piece pieces[] = {{5, 1}, {7, 8}, {3, 1}};
  std::vector<double> aspect(std::size(pieces), 0), blend400(std::size(pieces), 0), blend1600(std::size(pieces), 0);
  for (int side : {1600, 1200, 800, 400, 240}) {
    const QImage img = paint(side);
    const double square = side / 8.0;
    for (std::size_t k = 0; k < std::size(pieces); ++k) {
      int between = 0, ink = 0;
      const Box b = pieceOn(img, pieces[k].file, pieces[k].rank, &between, &ink);
      ASSERT_GT(b.width(), 0) << side;
      // As large as fits the square, with a small margin.
      EXPECT_GE(b.height(), square * 0.8) << side;
      EXPECT_LT(b.height(), square) << side;
      // The same shape at every size: width to height as on the largest
      // board, within the rounding of a few pixels.
      const double a = double(b.width()) / b.height();
      if (aspect[k] == 0) aspect[k] = a;
      EXPECT_NEAR(a, aspect[k], 3.0 / b.height() + 0.02) << side << " piece " << k;
      // Sharp: the blended edge is a seam of a pixel or two at any size, so
      // its share of the piece falls as the piece grows; a picture blown up
      // from a small bitmap keeps the same share, its blur grows with it.
      const double blend = double(between) / ink;
      if (side == 400) blend400[k] = blend;
      if (side == 1600) blend1600[k] = blend;
    }
  }
  for (std::size_t k = 0; k < std::size(pieces); ++k)
    EXPECT_LT(blend1600[k], blend400[k] * 0.5) << "piece " << k;
  // A king is about as wide as it is high, not squeezed to half.
  EXPECT_GT(aspect[0], 0.85);
}

TEST_F(BoardPaintTest, PiecesOnAHighDensityScreenHaveItsSharpness) {
  // A 400-pixel board at twice the density has the pixels of an 800-pixel
  // one: its pieces must be as sharp as there, not the 400-pixel ones
  // blown up.
  const Piece pieces[] = {{5, 1}, {7, 8}, {3, 1}};
  for (const Piece& piece : pieces) {
    double blend[3] = {};  // 400, 800, 400 at double density
    int height[3] = {};
    const std::pair<int, int> boards[3] = {{400, 1}, {800, 1}, {400, 2}};
    for (int k = 0; k < 3; ++k) {
      int between = 0, ink = 0;
      const QImage img = paint(boards[k].first, boards[k].second);
      const Box b = pieceOn(img, piece.file, piece.rank, &between, &ink);
      ASSERT_GT(ink, 0);
      blend[k] = double(between) / ink;
      height[k] = b.height();
    }
    EXPECT_NEAR(height[2], height[1], 2) << piece.file;
    EXPECT_LT(blend[2], blend[0] * 0.7) << piece.file;
    EXPECT_NEAR(blend[2], blend[1], blend[1] * 0.2) << piece.file;
  }
}

TEST_F(BoardPaintTest, PictureFromASetKeepsItsProportions) {
  // A picture twice as high as wide stays so, centred in its square.
  QImage tall(20, 40, QImage::Format_ARGB32);
  tall.fill(Qt::transparent);
  QPainter(&tall).fillRect(0, 0, 20, 40, Qt::red);
  const std::string file = tmp_.path("tall.png");
  ASSERT_TRUE(tall.save(QString::fromStdString(file)));
  pics_.load(0, file);  // White's pawns
  for (int side : {240, 800}) {
    const QImage img = paint(side);
    const Box b = pieceOn(img, 4, 2);
    EXPECT_NEAR(double(b.width()) / b.height(), 0.5, 0.05) << side;
    const PixelRect r = form_.board().geometry().squareRect(4, 2);
    EXPECT_NEAR(b.left + b.width() / 2.0, r.left + r.width / 2.0, 1.5) << side;
  }
}

TEST_F(BoardPaintTest, FittingOffKeepsTheLastSize) {
  paint(400);
  const int fitted = form_.board().pictures[0].side;
  form_.board().Figurengreanpassen1Click();
  const QImage img = paint(800);
  EXPECT_EQ(form_.board().pictures[0].side, fitted);
  EXPECT_LE(pieceOn(img, 5, 2).height(), fitted);
  // The stored sizes the settings and files know stay the fitted ones.
  EXPECT_EQ(form_.board().pictures[0].height, 400 / 8);
  EXPECT_EQ(form_.board().pictures[0].width, 400 / 8 - 400 / 16);
}

}  // namespace
}  // namespace pp::app
