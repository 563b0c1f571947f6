#include "info_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "board_widget.h"
#include "pp/app/schach_form.h"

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
    "Partie und löscht die Email auf dem Server. Andere Emails bleiben unberührt. Ist \"automatisch sendern und "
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
  QDialog* d = simpleWindow(parent, "Information", kInfoText);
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

QImage boardPicture(TSchach_Form& form, const PiecePictures& pics) {
  const BoardView& v = form.board();
  QImage img(v.width(), v.height(), QImage::Format_RGB32);
  QPainter p(&img);
  paintBoard(p, v, form.state(), pics);
  return img;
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

void showExportDialog(QWidget* parent, TSchach_Form& form, const PiecePictures& pics) {
  QDialog d(parent);
  d.setObjectName("ChartEditor1");
  d.setWindowTitle("Schach");
  auto* lay = new QVBoxLayout(&d);
  const QImage picture = boardPicture(form, pics);
  auto* preview = new QLabel;
  preview->setPixmap(QPixmap::fromImage(picture.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  lay->addWidget(preview);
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
  QObject::connect(copy, &QPushButton::clicked, &d, [&] { QApplication::clipboard()->setImage(picture); });
  QObject::connect(save, &QPushButton::clicked, &d, [&] {
    auto name = form.dialogs().saveFileName("PNG-Bild|*.png|JPEG-Bild|*.jpg;*.jpeg|Bitmap|*.bmp", "schach.png");
    if (name) saveBoardPicture(picture, *name, form.dialogs());
  });
  d.exec();
}

}  // namespace pp::app
