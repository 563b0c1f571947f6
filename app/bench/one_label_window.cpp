// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// with a window, one label in it, ended right after its first paint as the
// program is under PP_EXIT_AFTER_FIRST_PAINT.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <cstdlib>

namespace {
struct FirstPaint : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label("Partiepost");
  FirstPaint watcher;
  label.installEventFilter(&watcher);
  label.show();
  return QApplication::exec();
}
