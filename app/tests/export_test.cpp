// The board picture export on Qt's offscreen platform: the chosen width, the
// SVG drawing read back by Qt's own SVG renderer, and the export dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "info_windows.h"
#include "program_fixture.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

class ExportTest : public test::ProgramTest {
 protected:
  // Reads back an exported file: PNG as it is, SVG rendered at its own size.
  static QImage readBack(const std::string& name) {
    if (!QString::fromStdString(name).endsWith(".svg")) return QImage(QString::fromStdString(name));
    QSvgRenderer svg(QString::fromStdString(name));
    if (!svg.isValid()) return {};
    QImage img(svg.defaultSize(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    svg.render(&p);
    return img;
  }
};

TEST_F(ExportTest, WidthIsKeptInRangeAndSquaresLandWhereTheBoardHasThem) {
  Program& p = start();
  const BoardView& v = p.form.board();
  const BoardGeometry g = v.geometry();
  const QColor dark(v.SchwarzFarbe.red(), v.SchwarzFarbe.green(), v.SchwarzFarbe.blue());
  const QColor light(v.WeissFarbe.red(), v.WeissFarbe.green(), v.WeissFarbe.blue());
  struct Case {
    int asked, width;
  };
  const Case cases[] = {{100, 240}, {240, 240}, {1000, 1000}, {2400, 2400}, {9999, 2400}};
  for (const Case& c : cases) {
    for (const char* ext : {".png", ".svg"}) {
      const std::string name = "brett" + std::to_string(c.asked) + ext;
      SCOPED_TRACE(name);
      ASSERT_TRUE(exportBoard(p.form, p.window.pictures(), c.asked, name, dialogs_));
      const QImage img = readBack(name);
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(img.width(), c.width);
      EXPECT_EQ(img.height(), (v.height() * c.width + v.width() / 2) / v.width());
      // Empty squares of the middle ranks, sampled inside their corners, at
      // the board's places scaled to the picture.
      const double k = double(c.width) / v.width();
      for (int file = 1; file <= 8; ++file) {
        const PixelRect r = g.squareRect(file, 4);
        const QPoint at(int((r.left + 3) * k), int((r.top + 3) * k));
        EXPECT_EQ(img.pixelColor(at), BoardView::gridValue(file, 4) == 0 ? dark : light) << "file " << file;
      }
    }
  }
  // A drawing, not a picture: ten times as wide is hardly larger.
  EXPECT_LT(fs::file_size("brett2400.svg"), fs::file_size("brett240.svg") * 3 / 2);
  EXPECT_GT(fs::file_size("brett2400.png"), fs::file_size("brett240.png") * 4);
  EXPECT_TRUE(dialogs_.messages.empty());

  // A folder that is missing: an error box, nothing written, the game unharmed.
  EXPECT_FALSE(exportBoard(p.form, p.window.pictures(), 480, (dir_ / "fehlt" / "x.svg").string(), dialogs_));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::Error);
  EXPECT_NE(dialogs_.messages[0].text.find("x.svg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "fehlt"));
}

TEST_F(ExportTest, DialogSavesAndCopiesAtTheChosenWidth) {
  Program& p = start();
  dialogs_.fileAnswers = {std::string("diagramm.svg"), std::string("diagramm.png")};
  int lowest = 0, highest = 0;
  QTimer::singleShot(0, [&] {
    QWidget* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    auto* width = d->findChild<QSpinBox*>("ExportWidth");
    ASSERT_NE(width, nullptr);
    lowest = width->minimum();
    highest = width->maximum();
    width->setValue(800);
    QTest::mouseClick(d->findChild<QPushButton*>("ExportSave"), Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("ExportSave"), Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("ExportCopy"), Qt::LeftButton);
    d->close();
  });
  QTest::mouseClick(p.window.findChild<QPushButton*>("Button4"), Qt::LeftButton);
  EXPECT_EQ(lowest, 240);
  EXPECT_EQ(highest, 2400);
  EXPECT_EQ(readBack("diagramm.svg").width(), 800);
  EXPECT_EQ(readBack("diagramm.png").width(), 800);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(qvariant_cast<QImage>(copied->imageData()).width(), 800);
  EXPECT_TRUE(copied->data("image/svg+xml").startsWith("<?xml"));
  EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
}  // namespace pp::app
