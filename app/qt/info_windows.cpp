#include "info_windows.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <algorithm>

#include "board_widget.h"
#include "pp/app/schach_form.h"
#include "pp/platform/file_io.h"

namespace pp::app {

namespace {
const char* const kInfoText =
    "<h3>Spiel im Netzwerk:</h3>"
    "<p>Legen Sie mit \"Speichern\" und \"Laden\" eine Spieldatei an. Über das Netzwerk greifen beide Spiele auf "
    "diese Datei zu. Setzen Sie die Markierung Save/Load, dann wird die Stellung immer automatisch aktualisiert. "
    "Auch Zuschauer können so das Spiel verfolgen</p>"
    "<h3>Spiel per Email:</h3>"
    "<p>Tragen Sie unten Ihren Namen und Ihre Email-Adresse ein, dazu den Namen und die Email-Adresse Ihres "
    "Gegners. Nach Ihrem Zug schicken Sie die Partie mit \"Senden\" an Ihren Gegner; vorher können Sie noch einen "
    "Gruß hinzufügen. Mit \"Empfangen\" holt das Programm die Schach-Emails Ihres Gegners vom Server, lädt die "
    "Partie und löscht die Email auf dem Server. Andere Emails bleiben unberührt. Ist \"automatisch senden und "
    "empfangen\" markiert, wird jeder Zug sofort verschickt und der Posteingang jede Minute geprüft.</p>"
    "<p>Am besten verwenden Sie eine Email-Adresse, welche Sie nur fürs Schachspielen verwenden.</p>"
    "<p>Weitere Hinweise: <a href=\"https://www.example.org/\">www.example.org</a></p>";

QDialog* simpleWindow(QWidget* parent, const QString& title, const QString& html) {
  auto* d = new QDialog(parent);
  d->setWindowTitle(title);
  d->setModal(true);
  auto* lay = new QVBoxLayout(d);
  auto* text = new QLabel(html);
  text->setWordWrap(true);
  text->setTextFormat(Qt::RichText);
  text->setOpenExternalLinks(true);
  text->setMinimumWidth(420);
  lay->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  lay->addWidget(buttons);
  return d;
}
}  // namespace

void showInformationWindow(QWidget* parent) {
  // The keys of the main window, as its model lists them.
  QString keys = "<h3>Tastatur:</h3><table>";
  for (const auto& [key, what] : MoveInput::shortcuts())
    keys += "<tr><td><b>" + QString::fromStdString(key).toHtmlEscaped() + "</b>&nbsp;&nbsp;</td><td>" +
            QString::fromStdString(what).toHtmlEscaped() + "</td></tr>";
  keys += "</table>";
  QDialog* d = simpleWindow(parent, "Information", QString(kInfoText) + keys);
  d->setObjectName("TForm1");
  d->exec();
  delete d;
}

void showAboutWindow(QWidget* parent) {
  // Created for each showing and destroyed afterwards.
  QDialog* d = simpleWindow(parent, "Info",
                            QString("<h2>Partiepost</h2><p>Email- und Netzwerkschachbrett</p><p>Version %1</p>"
                                    "<p><a href=\"https://www.example.org/\">www.example.org</a></p>")
                                .arg(kVersion));
  d->setObjectName("TInformation");
  d->exec();
  delete d;
}

namespace {
// The board control's drawing, scaled to `width` pixels across.
QSize exportSize(const BoardView& v, int width) {
  width = std::clamp(width, kMinExportWidth, kMaxExportWidth);
  const int w = std::max(v.width(), 1);
  return {width, std::max(1, (v.height() * width + w / 2) / w)};
}

void paintScaled(QPainter& p, const QSize& size, TSchach_Form& form, const PiecePictures& pics) {
  const BoardView& v = form.board();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(double(size.width()) / std::max(v.width(), 1), double(size.height()) / std::max(v.height(), 1));
  // The built-in pieces as shapes: sharp at the picture's size, and vectors
  // in an SVG.
  paintBoard(p, v, form.state(), pics, {}, true);
}
}  // namespace

QImage boardPicture(TSchach_Form& form, const PiecePictures& pics, int width) {
  const BoardView& v = form.board();
  if (width <= 0) {
    QImage img(v.width(), v.height(), QImage::Format_RGB32);
    QPainter p(&img);
    paintBoard(p, v, form.state(), pics);
    return img;
  }
  const QSize size = exportSize(v, width);
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  paintScaled(p, size, form, pics);
  return img;
}

QByteArray boardSvg(TSchach_Form& form, const PiecePictures& pics, int width) {
  const QSize size = exportSize(form.board(), width);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&out);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setTitle("Schach");
  svg.setDescription(QString::fromStdString(std::string("Stellung, exportiert von ") + kAppTitle));
  {
    QPainter p(&svg);
    paintScaled(p, size, form, pics);
  }
  // The generator gives the size in millimetres at its resolution, which
  // programs read back at theirs; the pixels asked for are what counts.
  QByteArray bytes = out.data();
  const qsizetype start = bytes.indexOf("<svg"), end = bytes.indexOf('>', start);
  if (start >= 0 && end > start) {
    QString tag = QString::fromUtf8(bytes.mid(start, end - start));
    tag.replace(QRegularExpression(R"(\bwidth="[^"]*")"), QString("width=\"%1\"").arg(size.width()));
    tag.replace(QRegularExpression(R"(\bheight="[^"]*")"), QString("height=\"%1\"").arg(size.height()));
    bytes.replace(start, end - start, tag.toUtf8());
  }
  return bytes;
}

bool saveBoardPicture(const QImage& picture, const std::string& name, Dialogs& dialogs) {
  QString path = QString::fromStdString(name);
  const QString suffix = QFileInfo(path).suffix().toLower();
  const char* format = suffix == "jpg" || suffix == "jpeg" ? "JPEG" : suffix == "bmp" ? "BMP" : "PNG";
  if (suffix != "jpg" && suffix != "jpeg" && suffix != "bmp" && suffix != "png") path += ".png";
  if (picture.save(path, format)) return true;
  dialogs.messageBox("Das Bild konnte nicht gespeichert werden: " + path.toStdString(), kAppTitle, MsgIcon::Error,
                     MsgButtons::Ok);
  return false;
}

bool exportBoard(TSchach_Form& form, const PiecePictures& pics, int width, const std::string& path,
                 Dialogs& dialogs) {
  if (QFileInfo(QString::fromStdString(path)).suffix().toLower() != "svg")
    return saveBoardPicture(boardPicture(form, pics, width), path, dialogs);
  const QByteArray bytes = boardSvg(form, pics, width);
  const FileResult r = writeFileAtomic(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (r.ok) return true;
  dialogs.messageBox("Das Bild konnte nicht gespeichert werden: " + path + " (" + r.error + ")", kAppTitle,
                     MsgIcon::Error, MsgButtons::Ok);
  return false;
}

void showExportDialog(QWidget* parent, TSchach_Form& form, const PiecePictures& pics) {
  QDialog d(parent);
  d.setObjectName("ChartEditor1");
  d.setWindowTitle("Schach");
  auto* lay = new QVBoxLayout(&d);
  const QImage picture = boardPicture(form, pics);
  auto* preview = new QLabel;
  preview->setPixmap(QPixmap::fromImage(picture.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  lay->addWidget(preview);
  auto* sizeRow = new QHBoxLayout;
  auto* sizeLabel = new QLabel("Bild&breite:");
  auto* width = new QSpinBox;
  width->setObjectName("ExportWidth");
  width->setRange(kMinExportWidth, kMaxExportWidth);
  width->setSingleStep(80);
  width->setSuffix(" Pixel");
  width->setValue(std::clamp(form.board().width(), kMinExportWidth, kMaxExportWidth));
  width->setToolTip("Breite des gespeicherten oder kopierten Bildes; eine SVG-Grafik bleibt bei jeder Größe scharf");
  sizeLabel->setBuddy(width);
  sizeRow->addWidget(sizeLabel);
  sizeRow->addWidget(width);
  sizeRow->addStretch();
  lay->addLayout(sizeRow);
  auto* row = new QHBoxLayout;
  auto* save = new QPushButton("&Speichern...");
  save->setObjectName("ExportSave");
  auto* copy = new QPushButton("&Kopieren");
  copy->setObjectName("ExportCopy");
  auto* close = new QPushButton("Schl&ießen");
  row->addWidget(save);
  row->addWidget(copy);
  row->addWidget(close);
  lay->addLayout(row);
  QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(copy, &QPushButton::clicked, &d, [&] {
    // The picture, and the drawing for programs that take SVG.
    auto* data = new QMimeData;
    data->setImageData(boardPicture(form, pics, width->value()));
    data->setData("image/svg+xml", boardSvg(form, pics, width->value()));
    QApplication::clipboard()->setMimeData(data);
  });
  QObject::connect(save, &QPushButton::clicked, &d, [&] {
    auto name = form.dialogs().saveFileName(
        "PNG-Bild|*.png|SVG-Grafik|*.svg|JPEG-Bild|*.jpg;*.jpeg|Bitmap|*.bmp", "schach.png");
    if (name) exportBoard(form, pics, width->value(), *name, form.dialogs());
  });
  d.exec();
}

}  // namespace pp::app
