// Writes the built-in piece set as path data (the SVG path syntax, M/L/C/Z,
// in a 1000 x 1000 box) from the chess glyphs of DejaVu Sans (free licence):
// per piece the outline drawing, the solid drawing and the body (the solid
// drawing without its cut-outs, what a white piece is filled with).
// Build with `cmake --build build --target make_piece_shapes`, then
//   QT_QPA_PLATFORM=offscreen build/app/make_piece_shapes \
//     /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf > app/qt/piece_shapes.inc
#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygonF>
#include <QRawFont>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// All glyphs share one box, so the pieces keep their sizes to each other.
constexpr double kBox = 1000;
double scale = 1, top = 0;

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  std::string s = b;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::string pathData(const QPainterPath& p, double cx) {
  std::string out;
  auto pt = [&](const QPainterPath::Element& e) {
    return num((e.x - cx) * scale + kBox / 2) + " " + num((e.y - top) * scale);
  };
  for (int i = 0; i < p.elementCount(); ++i) {
    const auto& e = p.elementAt(i);
    if (e.isMoveTo()) {
      if (!out.empty()) out += "Z";
      out += "M" + pt(e);
    } else if (e.isLineTo()) {
      out += "L" + pt(e);
    } else if (e.isCurveTo()) {
      out += "C" + pt(e) + " " + pt(p.elementAt(i + 1)) + " " + pt(p.elementAt(i + 2));
      i += 2;
    }
  }
  return out + "Z";
}

// The contours that lie inside no other contour, with their curves.
QPainterPath outerContours(const QPainterPath& p) {
  std::vector<QPainterPath> subpaths;
  for (int i = 0; i < p.elementCount(); ++i) {
    const auto& e = p.elementAt(i);
    if (e.isMoveTo()) {
      subpaths.emplace_back();
      subpaths.back().moveTo(e.x, e.y);
    } else if (e.isLineTo()) {
      subpaths.back().lineTo(e.x, e.y);
    } else if (e.isCurveTo()) {
      subpaths.back().cubicTo(e.x, e.y, p.elementAt(i + 1).x, p.elementAt(i + 1).y, p.elementAt(i + 2).x,
                              p.elementAt(i + 2).y);
      i += 2;
    }
  }
  QPainterPath body;
  body.setFillRule(Qt::WindingFill);
  for (std::size_t i = 0; i < subpaths.size(); ++i) {
    const QPolygonF me = subpaths[i].toFillPolygon();
    bool inside = false;
    for (std::size_t j = 0; j < subpaths.size() && !inside; ++j)
      inside = j != i && subpaths[j].toFillPolygon().containsPoint(me.first(), Qt::OddEvenFill) &&
               subpaths[j].boundingRect().contains(subpaths[i].boundingRect());
    if (!inside) body.addPath(subpaths[i]);
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_piece_shapes FONT.ttf\n");
    return 2;
  }
  QRawFont font(QString::fromLocal8Bit(argv[1]), 1000);
  if (!font.isValid()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // Pawn, bishop, knight, rook, queen, king: the order of the series.
  const char32_t outline[6] = {0x2659, 0x2657, 0x2658, 0x2656, 0x2655, 0x2654};
  auto glyph = [&](char32_t c) {
    return font.pathForGlyph(font.glyphIndexesForString(QString::fromUcs4(&c, 1)).at(0));
  };
  QRectF all;
  for (char32_t c : outline) all |= glyph(c).boundingRect() | glyph(c + 6).boundingRect();
  const double side = std::max(all.width(), all.height());
  scale = kBox * 0.96 / side;
  top = all.top() - (side - all.height()) / 2 - side * 0.02;
  std::printf("// Made by app/resources/make_piece_shapes.cpp from DejaVu Sans; do not edit.\n");
  const char* names[6] = {"Bauer", "Laeufer", "Springer", "Turm", "Dame", "Koenig"};
  for (int k = 0; k < 6; ++k) {
    const QPainterPath o = glyph(outline[k]), s = glyph(outline[k] + 6);
    const double cx = (o.boundingRect() | s.boundingRect()).center().x();
    std::printf("// %s\n{\"%s\",\n \"%s\",\n \"%s\"},\n", names[k], pathData(o, cx).c_str(),
                pathData(s, cx).c_str(), pathData(outerContours(s), cx).c_str());
  }
  return 0;
}
