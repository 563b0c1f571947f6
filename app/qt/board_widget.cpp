#include "board_widget.h"

#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

namespace pp::app {

namespace {
QColor qcolor(Color c) { return QColor(c.red(), c.green(), c.blue()); }

QFont labelFont() {
  QFont f("Arial");
  f.setPixelSize(12);
  f.setBold(true);
  return f;
}
}  // namespace

PiecePictures::PiecePictures() {
  for (int i = 0; i < kSeriesCount; ++i) images_[static_cast<std::size_t>(i)] = builtIn(i);
}

QImage PiecePictures::builtIn(int series) {
  QImage img(QString(":/pieces/") + kSeriesFiles[static_cast<std::size_t>(series)]);
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void PiecePictures::load(int series, const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage img = reader.read();
  if (img.isNull()) throw std::runtime_error(reader.errorString().toStdString() + ": " + path);
  images_[static_cast<std::size_t>(series)] = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  scaled_[static_cast<std::size_t>(series)] = QImage();
}

const QImage& PiecePictures::scaled(int series, int w, int h) const {
  const auto i = static_cast<std::size_t>(series);
  QImage& s = scaled_[i];
  if (s.isNull() || s.width() != w || s.height() != h) {
    s = images_[i].size() == QSize(w, h) ? images_[i]
                                         : images_[i].scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return s;
}

void paintBoard(QPainter& p, const BoardView& view, const game::GameState& game, const PiecePictures& pics) {
  const BoardGeometry g = view.geometry();
  p.fillRect(0, 0, g.width(), g.height(), QColor(240, 240, 240));
  const QColor dark = qcolor(view.SchwarzFarbe), light = qcolor(view.WeissFarbe);
  // The light colour under the whole board, then the dark squares on it.
  const PixelRect a1 = g.squareRect(1, 1), h8 = g.squareRect(8, 8);
  const int left = std::min(a1.left, h8.left), top = std::min(a1.top, h8.top);
  const int right = std::max(a1.left + a1.width, h8.left + h8.width);
  const int bottom = std::max(a1.top + a1.height, h8.top + h8.height);
  p.fillRect(left, top, right - left, bottom - top, light);
  for (int f = 1; f <= 8; ++f) {
    for (int r = 1; r <= 8; ++r) {
      if (BoardView::gridValue(f, r) != 0) continue;
      PixelRect s = g.squareRect(f, r);
      p.fillRect(s.left, s.top, s.width, s.height, dark);
    }
  }
  if (g.coordinates()) {
    p.setFont(labelFont());
    const QFontMetrics fm(p.font());
    for (const AxisLabel& l : g.labels()) {
      QString t = QString::fromStdString(l.text);
      p.setPen(qcolor(l.color));
      QRect box = fm.boundingRect(t);
      box.moveCenter(QPoint(l.x, l.y));
      p.drawText(box, Qt::AlignCenter, t);
    }
  }
  for (int i = 0; i < kSeriesCount; ++i) {
    const auto& list = game.liste(static_cast<game::Art>(i % 6), i < 6);
    const SeriesPicture& sp = view.pictures[static_cast<std::size_t>(i)];
    if (sp.width <= 0 || sp.height <= 0) continue;
    const QImage& img = pics.scaled(i, sp.width, sp.height);
    for (const game::Figur& fig : list) {
      if (!BoardGeometry::onBoard(fig.X, fig.Y)) continue;  // parked
      PixelRect r = g.pictureRect(fig.X, fig.Y, sp.width, sp.height);
      p.drawImage(r.left, r.top, img);
    }
  }
}

BoardWidget::BoardWidget(BoardView& view, const game::GameState& game, PiecePictures& pics, QWidget* parent)
    : QWidget(parent), view_(view), game_(game), pics_(pics) {
  setObjectName("Chart1");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(80, 80);
}

void BoardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBoard(p, view_, game_, pics_);
}

void BoardWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::RightButton) {
    if (onMenu) onMenu(e->globalPosition().toPoint());
  } else if (e->button() == Qt::LeftButton) {
    if (onClick) onClick(pos.x(), pos.y());
  }
}

void BoardWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (onResize) onResize(width(), height());
}

BoardArea::BoardArea(BoardWidget* board, QWidget* parent) : QWidget(parent), board_(board) {
  setObjectName("BoardArea");
  board_->setParent(this);
  setMinimumSize(board_->minimumSize());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BoardArea::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int side = std::max(1, std::min(width(), height()));
  board_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

}  // namespace pp::app
