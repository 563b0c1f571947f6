#include "pp/app/board_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pp/game/rules.h"

namespace pp::app {
namespace {

struct Layout {
  int w, h;
  bool turned, coords;
};

// Every pixel a square is drawn on must be a pixel the move input sends to
// that square; and the drawn squares tile the board area without gaps.
TEST(BoardGeometry, DrawnSquaresAgreeWithTheClickMapping) {
  const Layout layouts[] = {{335, 308, false, false}, {335, 308, true, false}, {335, 308, false, true},
                            {335, 308, true, true},   {343, 362, false, true}, {800, 800, true, true},
                            {401, 299, false, false}, {97, 83, true, true}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.w << "x" << l.h << " turned=" << l.turned << " coords=" << l.coords);
    BoardGeometry g(l.w, l.h, l.turned, l.coords);
    long covered = 0;
    for (int f = 1; f <= 8; ++f) {
      for (int r = 1; r <= 8; ++r) {
        PixelRect s = g.squareRect(f, r);
        covered += long(s.width) * s.height;
        for (int y = s.top; y < s.top + s.height; ++y) {
          for (int x = s.left; x < s.left + s.width; ++x) {
            game::Square sq = game::pixelToSquare(x, y, l.w, l.h, l.coords, l.turned);
            ASSERT_EQ(sq, (game::Square{f, r})) << "pixel " << x << "," << y;
          }
        }
        int cf = 0, cr = 0;
        g.squareAt(s.left + s.width / 2, s.top + s.height / 2, cf, cr);
        EXPECT_EQ(cf, f);
        EXPECT_EQ(cr, r);
      }
    }
    const long area = l.coords ? long(l.w - 10) * (l.h - 10) : long(l.w) * l.h;
    EXPECT_EQ(covered, area);
  }
}

TEST(BoardGeometry, OrientationAndSquareColours) {
  BoardGeometry turned(400, 400, true, false);
  EXPECT_EQ(turned.squareRect(1, 1), (PixelRect{350, 0, 50, 50}));  // A1 top right
  EXPECT_EQ(turned.squareRect(8, 8), (PixelRect{0, 350, 50, 50}));  // H8 bottom left
  BoardGeometry plain(400, 400, false, false);
  EXPECT_EQ(plain.squareRect(1, 1), (PixelRect{0, 350, 50, 50}));
  // The parking square of captured pieces is off the board.
  EXPECT_FALSE(BoardGeometry::onBoard(9.5, 8.5));
  EXPECT_TRUE(BoardGeometry::onBoard(1.5, 8.5));
  // A piece is centred on its square; pictures are placed by their half size.
  EXPECT_EQ(plain.pictureRect(5.5, 2.5, 21, 38), (PixelRect{225 - 10, 325 - 19, 21, 38}));
  EXPECT_EQ(turned.pictureRect(5.5, 2.5, 30, 30), (PixelRect{175 - 15, 75 - 15, 30, 30}));
}

TEST(BoardGeometry, EachCoordinateLabelOnceInTheStripBesideItsFileOrRank) {
  BoardGeometry none(335, 308, false, false);
  EXPECT_TRUE(none.labels().empty());

  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned);
    BoardGeometry g(330, 330, turned, true);  // squares 40 x 40 from (10, -3)
    const auto labels = g.labels();
    ASSERT_EQ(labels.size(), 16u);
    // The strips are what the click mapping leaves: 10 pixels left, 13 under.
    EXPECT_EQ(g.rankStrip(), (PixelRect{0, 0, 10, 330}));
    EXPECT_EQ(g.fileStrip(), (PixelRect{0, 317, 330, 13}));
    for (const AxisLabel& l : labels) {
      SCOPED_TRACE(l.text);
      EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](const AxisLabel& o) { return o.text == l.text; }), 1);
      EXPECT_EQ(l.color, kLabelColor);
      if (l.text[0] >= 'A' && l.text[0] <= 'H') {
        // Under its own file, in the strip, and a click there selects that file.
        const PixelRect sq = g.squareRect(l.text[0] - 'A' + 1, 1);
        EXPECT_EQ(l.x, sq.left + sq.width / 2);
        EXPECT_GT(l.y, 317);
        int file = 0, rank = 0;
        g.squareAt(l.x, l.y, file, rank);
        EXPECT_EQ(file, l.text[0] - 'A' + 1);
      } else {
        const PixelRect sq = g.squareRect(1, l.text[0] - '0');
        EXPECT_EQ(l.y, sq.top + sq.height / 2);
        EXPECT_LT(l.x, 10);
        int file = 0, rank = 0;
        g.squareAt(l.x, l.y, file, rank);
        EXPECT_EQ(rank, l.text[0] - '0');
      }
    }
  }
}

TEST(BoardGeometry, FittedPictureSize) {
  EXPECT_EQ(BoardGeometry::fittedPictureWidth(335), 21);  // 41 - 20
  EXPECT_EQ(BoardGeometry::fittedPictureHeight(308), 38);
  EXPECT_EQ(BoardGeometry::fittedPictureWidth(800), 50);
  EXPECT_EQ(BoardGeometry::fittedPictureHeight(800), 100);
}

}  // namespace
}  // namespace pp::app
