#include "piece_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <array>
#include <cstdlib>

#include "pp/app/board_view.h"

namespace pp::app {

namespace {

struct Shape {
  const char* outline;  // the white piece's lines
  const char* solid;    // the black piece, its cut-outs are the inner lines
  const char* body;     // the solid piece without cut-outs
};

constexpr Shape kShapes[6] = {
#include "piece_shapes.inc"
};

constexpr double kBox = 1000;

// Path data as the generator writes it: M, L, C and Z with plain numbers.
QPainterPath parse(const char* d) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto next = [&d] { return std::strtod(d, const_cast<char**>(&d)); };
  while (*d) {
    const char op = *d++;
    if (op == 'M') {
      const double x = next(), y = next();
      p.moveTo(x, y);
    } else if (op == 'L') {
      const double x = next(), y = next();
      p.lineTo(x, y);
    } else if (op == 'C') {
      const double x1 = next(), y1 = next(), x2 = next(), y2 = next(), x = next(), y = next();
      p.cubicTo(x1, y1, x2, y2, x, y);
    } else if (op == 'Z') {
      p.closeSubpath();
    }
  }
  return p;
}

struct Paths {
  QPainterPath outline, solid, body, halo;
};

const Paths& paths(int kind) {
  static const std::array<Paths, 6> all = [] {
    std::array<Paths, 6> a;
    for (int k = 0; k < 6; ++k) {
      a[std::size_t(k)] = {parse(kShapes[k].outline), parse(kShapes[k].solid), parse(kShapes[k].body), {}};
      a[std::size_t(k)].outline.setFillRule(Qt::OddEvenFill);
      a[std::size_t(k)].solid.setFillRule(Qt::OddEvenFill);
      // The light edge of a black piece, made once rather than stroked at
      // every size.
      QPainterPathStroker edge;
      edge.setWidth(28);
      edge.setCapStyle(Qt::RoundCap);
      edge.setJoinStyle(Qt::RoundJoin);
      a[std::size_t(k)].halo = edge.createStroke(a[std::size_t(k)].body);
    }
    return a;
  }();
  return all[std::size_t(kind)];
}

}  // namespace

void drawBuiltInPiece(QPainter& p, int series, const QRectF& box) {
  const Paths& s = paths(series % 6);
  const bool white = series < 6;
  const double side = std::min(box.width(), box.height());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  p.scale(side / kBox, side / kBox);
  if (white) {
    p.fillPath(s.body, QColor(255, 255, 255));
    p.fillPath(s.outline, QColor(16, 16, 16));
  } else {
    // A light edge keeps a black piece apart from a dark square; the light
    // body shows through the cut-outs as the inner lines.
    p.fillPath(s.halo, QColor(240, 240, 240));
    p.fillPath(s.body, QColor(200, 200, 200));
    p.fillPath(s.solid, QColor(16, 16, 16));
  }
  p.restore();
}

QImage renderBuiltInPiece(int series, int side) {
  QImage img(std::max(1, side), std::max(1, side), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  drawBuiltInPiece(p, series, QRectF(0, 0, img.width(), img.height()));
  return img;
}

}  // namespace pp::app
