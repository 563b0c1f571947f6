#include "board_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "piece_shapes.h"

namespace pp::app {

namespace {
QColor qcolor(Color c) { return QColor(c.red(), c.green(), c.blue()); }

// As large as the narrower strip lets a digit or letter be.
QFont labelFont(const BoardGeometry& g) {
  QFont f("Arial");
  f.setPixelSize(std::max(7, std::min(g.fileStrip().height, g.rankStrip().width + 2)));
  f.setBold(true);
  return f;
}
}  // namespace

// The board draws the built-in set from its shapes; its 30 x 30 pictures are
// made only when asked for, not before the window's first paint.
PiecePictures::PiecePictures() { builtIn_.fill(true); }

const QImage& PiecePictures::operator[](int series) const {
  const auto i = static_cast<std::size_t>(series);
  if (builtIn_[i] && images_[i].isNull()) images_[i] = builtIn(series);
  return images_[i];
}

QImage PiecePictures::builtIn(int series) { return renderBuiltInPiece(series, 30); }

void PiecePictures::load(int series, const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage img = reader.read();
  if (img.isNull()) throw std::runtime_error(reader.errorString().toStdString() + ": " + path);
  const auto i = static_cast<std::size_t>(series);
  images_[i] = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  builtIn_[i] = false;
  scaled_[i] = QImage();
}

const QImage& PiecePictures::scaled(int series, int w, int h, qreal dpr) const {
  const auto i = static_cast<std::size_t>(series);
  QImage& s = scaled_[i];
  dpr = std::max<qreal>(1, dpr);
  // In the screen's own pixels: drawn at its logical size, the picture is
  // not blown up again by the window system.
  const int pw = std::max(1, static_cast<int>(std::lround(w * dpr)));
  const int ph = std::max(1, static_cast<int>(std::lround(h * dpr)));
  if (!s.isNull() && s.width() == pw && s.height() == ph && s.devicePixelRatio() == dpr) return s;
  s = QImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
  s.fill(Qt::transparent);
  {
    QPainter p(&s);
    if (builtIn_[i]) {
      drawBuiltInPiece(p, series, QRectF(0, 0, pw, ph));
    } else {
      const QImage& src = images_[i];
      const QImage fit =
          src.size() == QSize(pw, ph) ? src : src.scaled(pw, ph, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawImage((pw - fit.width()) / 2, (ph - fit.height()) / 2, fit);
    }
  }
  s.setDevicePixelRatio(dpr);
  return s;
}

QImage PiecePictures::picture(int series, int side) const {
  if (isBuiltIn(series)) return renderBuiltInPiece(series, side);
  return images_[static_cast<std::size_t>(series)].scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void PiecePictures::draw(QPainter& p, int series, const QRect& box, bool vector) const {
  if (vector && isBuiltIn(series))
    drawBuiltInPiece(p, series, QRectF(box));
  else
    p.drawImage(box.topLeft(), scaled(series, box.width(), box.height(), p.device()->devicePixelRatioF()));
}

namespace {
// Translucent, so the square's own colour still shows through.
const QColor kLastMove(255, 200, 40, 110);
const QColor kSelected(255, 230, 0, 190);
const QColor kTarget(20, 20, 20, 90);

void shade(QPainter& p, const BoardGeometry& g, game::Square sq, const QColor& c) {
  const PixelRect r = g.squareRect(sq.x, sq.y);
  p.fillRect(r.left, r.top, r.width, r.height, c);
}
}  // namespace

void paintBoard(QPainter& p, const BoardView& view, const game::GameState& game, const PiecePictures& pics,
                const BoardMarks& marks, bool vectorPieces) {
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
  if (marks.lastFrom && marks.lastTo) {
    shade(p, g, *marks.lastFrom, kLastMove);
    shade(p, g, *marks.lastTo, kLastMove);
  }
  if (marks.selected) shade(p, g, *marks.selected, kSelected);
  if (g.coordinates()) {
    p.setFont(labelFont(g));
    const QFontMetrics fm(p.font());
    for (const AxisLabel& l : g.labels()) {
      QString t = QString::fromStdString(l.text);
      p.setPen(qcolor(l.color));
      QRect box = fm.boundingRect(t);
      box.moveCenter(QPoint(l.x, l.y));
      p.drawText(box, Qt::AlignCenter, t);
    }
  }
  int dragged = -1;
  for (int i = 0; i < kSeriesCount; ++i) {
    const auto& list = game.liste(static_cast<game::Art>(i % 6), i < 6);
    const SeriesPicture& sp = view.pictures[static_cast<std::size_t>(i)];
    if (sp.side <= 0) continue;
    for (const game::Figur& fig : list) {
      if (!BoardGeometry::onBoard(fig.X, fig.Y)) continue;  // parked
      if (marks.dragFrom && fig.isOn(marks.dragFrom->x, marks.dragFrom->y)) {
        dragged = i;  // drawn last, under the pointer
        continue;
      }
      const PixelRect r = g.pictureRect(fig.X, fig.Y, sp.side, sp.side);
      pics.draw(p, i, QRect(r.left, r.top, r.width, r.height), vectorPieces);
    }
  }
  if (!marks.targets.empty()) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    game::Stellung probe = game;  // the position test marks what it saw
    for (const game::Square& t : marks.targets) {
      const PixelRect r = g.squareRect(t.x, t.y);
      const QPointF c(r.left + r.width / 2.0, r.top + r.height / 2.0);
      const double side = std::min(r.width, r.height);
      if (game::checkpoition(probe, t.x + 0.5, t.y + 0.5) == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTarget);
        p.drawEllipse(c, side * 0.16, side * 0.16);
      } else {
        // A piece to take: a ring round it.
        p.setPen(QPen(kTarget, side * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, side * 0.44, side * 0.44);
      }
    }
    p.restore();
  }
  if (dragged >= 0) {
    const int side = view.pictures[static_cast<std::size_t>(dragged)].side;
    pics.draw(p, dragged, QRect(marks.dragX - side / 2, marks.dragY - side / 2, side, side), vectorPieces);
  }
}

namespace {
// A square of the board for a screen reader: its name is what stands there.
class SquareAccessible : public QAccessibleInterface {
 public:
  SquareAccessible(BoardWidget* board, int index) : board_(board), index_(index) {}
  bool isValid() const override { return board_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return board_->window()->windowHandle(); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(board_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !board_->squareSpeech) return {};
    return board_->squareSpeech(square());
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const game::Square sq = square();
    const PixelRect r = board_->boardGeometry().squareRect(sq.x, sq.y);
    return QRect(board_->mapToGlobal(QPoint(r.left, r.top)), QSize(r.width, r.height));
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State st;
    st.focusable = true;
    st.focused = board_->hasFocus() && board_->cursor && board_->cursor() == square();
    return st;
  }
  game::Square square() const { return board_->squareAtScreen(index_ % 8, index_ / 8); }

 private:
  BoardWidget* board_;
  int index_;  // screen order, row by row from the top left
};

class BoardAccessible : public QAccessibleWidget {
 public:
  explicit BoardAccessible(BoardWidget* board) : QAccessibleWidget(board, QAccessible::Table), board_(board) {}
  ~BoardAccessible() override {
    for (QAccessible::Id id : ids_)
      if (id) QAccessible::deleteAccessibleInterface(id);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && board_->boardSpeech) return board_->boardSpeech();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return 64; }
  QAccessibleInterface* child(int i) const override {
    if (i < 0 || i >= 64) return nullptr;
    auto& id = ids_[static_cast<std::size_t>(i)];
    if (!id) id = QAccessible::registerAccessibleInterface(new SquareAccessible(board_, i));
    return QAccessible::accessibleInterface(id);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    for (int i = 0; i < 64; ++i)
      if (ids_[static_cast<std::size_t>(i)] && QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(i)]) == c)
        return i;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint p = board_->mapFromGlobal(QPoint(x, y));
    if (!board_->rect().contains(p)) return nullptr;
    return child(p.y() * 8 / std::max(1, board_->height()) * 8 + p.x() * 8 / std::max(1, board_->width()));
  }
  QAccessibleInterface* focusChild() const override {
    if (!board_->hasFocus() || !board_->cursor) return nullptr;
    for (int i = 0; i < 64; ++i)
      if (board_->squareAtScreen(i % 8, i / 8) == board_->cursor()) return child(i);
    return nullptr;
  }

 private:
  BoardWidget* board_;
  mutable std::array<QAccessible::Id, 64> ids_{};
};

QAccessibleInterface* boardAccessible(const QString&, QObject* o) {
  if (auto* b = dynamic_cast<BoardWidget*>(o)) return new BoardAccessible(b);
  return nullptr;
}
}  // namespace

BoardWidget::BoardWidget(BoardView& view, const game::GameState& game, PiecePictures& pics, QWidget* parent)
    : QWidget(parent), view_(view), game_(game), pics_(pics) {
  static const bool factory = [] {
    QAccessible::installFactory(boardAccessible);
    return true;
  }();
  (void)factory;
  setObjectName("Chart1");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(80, 80);
  setFocusPolicy(Qt::StrongFocus);
}

game::Square BoardWidget::squareAtScreen(int column, int row) const {
  const bool turned = view_.turned();
  return turned ? game::Square{8 - column, row + 1} : game::Square{column + 1, 8 - row};
}

void BoardWidget::keyPressEvent(QKeyEvent* e) {
  keyboard_ = true;
  if (onKey && onKey(e)) {
    e->accept();
    update();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool BoardWidget::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    const auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space: case Qt::Key_Escape:
      case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
        if (!(k->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
          e->accept();
          return true;
        }
        break;
      default: break;
    }
  }
  return QWidget::event(e);
}

void BoardWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  keyboard_ = e->reason() != Qt::MouseFocusReason;
  update();
}

void BoardWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

BoardMarks BoardWidget::marks() const {
  BoardMarks m = view_.marks();
  if (dragging_ && pressed_) {
    m.dragFrom = pressed_;
    m.dragX = dragAt_.x();
    m.dragY = dragAt_.y();
  }
  return m;
}

void BoardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBoard(p, view_, game_, pics_, marks());
  if (hasFocus() && keyboard_ && cursor) {
    // The keyboard's square: a frame in two colours, seen on either square colour.
    const game::Square c = cursor();
    const PixelRect r = view_.geometry().squareRect(c.x, c.y);
    const QRect box(r.left + 1, r.top + 1, r.width - 3, r.height - 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 140, 0), 3));
    p.drawRect(box);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(box.adjusted(2, 2, -2, -2));
  }
}

namespace {
game::Square squareAt(const BoardView& view, QPoint pos) {
  game::Square sq;
  view.geometry().squareAt(pos.x(), pos.y(), sq.x, sq.y);
  return sq;
}
}  // namespace

void BoardWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  keyboard_ = false;
  if (e->button() == Qt::RightButton) {
    if (onMenu) onMenu(e->globalPosition().toPoint());
  } else if (e->button() == Qt::LeftButton) {
    if (onClick) onClick(pos.x(), pos.y());
    // The press selected a square: releasing elsewhere drops it there.
    pressed_.reset();
    dragging_ = false;
    if (game_.VonX >= 1 && game_.NachX < 0 && squareAt(view_, pos) == game::Square{game_.VonX, game_.VonY}) {
      pressed_ = game::Square{game_.VonX, game_.VonY};
      pressAt_ = pos;
    }
  }
}

void BoardWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint pos = e->position().toPoint();
  if (!dragging_ && (pos - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  dragging_ = true;
  dragAt_ = pos;
  update();
}

void BoardWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  const game::Square from = *pressed_;
  pressed_.reset();
  const bool wasDragging = dragging_;
  dragging_ = false;
  const QPoint pos = e->position().toPoint();
  // Released on the start square: that was only the first click.
  const bool selectionStands = game_.VonX == from.x && game_.VonY == from.y && game_.NachX < 0;
  if (selectionStands && onClick) {
    if (!rect().contains(pos)) {
      // Dropped off the board: the piece goes back. The click mapping
      // clamps to the edge squares, so the drop point is never passed on;
      // a click on the start square ends the selection.
      const PixelRect r = view_.geometry().squareRect(from.x, from.y);
      onClick(r.left + r.width / 2, r.top + r.height / 2);
    } else if (squareAt(view_, pos) != from) {
      onClick(pos.x(), pos.y());
    }
  }
  if (wasDragging) update();
}

void BoardWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (onResize) onResize(width(), height());
}

BoardArea::BoardArea(BoardWidget* board, QWidget* below, QWidget* parent)
    : QWidget(parent), board_(board), below_(below) {
  setObjectName("BoardArea");
  board_->setParent(this);
  if (below_) below_->setParent(this);
  setMinimumSize(board_->minimumSize() + QSize(0, below_ ? kBelowHeight : 0));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BoardArea::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int row = below_ && !below_->isHidden() ? kBelowHeight : 0;
  const int side = std::max(1, std::min(width(), height() - row));
  const int x = (width() - side) / 2, y = (height() - side - row) / 2;
  board_->setGeometry(x, y, side, side);
  if (row) below_->setGeometry(x, y + side, side, row);
}

BoardRowLayout::~BoardRowLayout() {
  for (QLayoutItem* i : items_) delete i;
}

QLayoutItem* BoardRowLayout::itemAt(int i) const {
  return i >= 0 && i < count() ? items_[static_cast<std::size_t>(i)] : nullptr;
}

QLayoutItem* BoardRowLayout::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* it = items_[static_cast<std::size_t>(i)];
  items_.erase(items_.begin() + i);
  return it;
}

QSize BoardRowLayout::sizeHint() const {
  QSize s;
  for (QLayoutItem* i : items_)
    if (!i->isEmpty()) s = QSize(s.width() + i->sizeHint().width(), std::max(s.height(), i->sizeHint().height()));
  return s;
}

QSize BoardRowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* i : items_)
    if (!i->isEmpty())
      s = QSize(s.width() + i->minimumSize().width(), std::max(s.height(), i->minimumSize().height()));
  return s;
}

void BoardRowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  if (items_.empty()) return;
  QLayoutItem* area = items_[0];
  QLayoutItem* side = items_.size() > 1 && !items_[1]->isEmpty() ? items_[1] : nullptr;
  if (!side) {
    area->setGeometry(r);
    return;
  }
  const int panelMin = side->minimumSize().width();
  // As wide as the board it holds is high, the row under the board counted.
  const int areaHeightless = r.height() - BoardArea::kBelowHeight;
  int w = std::clamp(areaHeightless, area->minimumSize().width(), std::max(area->minimumSize().width(), r.width() - panelMin));
  w = std::min(w, r.width() - panelMin);
  area->setGeometry(QRect(r.left(), r.top(), w, r.height()));
  side->setGeometry(QRect(r.left() + w, r.top(), r.width() - w, r.height()));
}

}  // namespace pp::app
