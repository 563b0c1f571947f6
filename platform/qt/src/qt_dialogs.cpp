#include "pp/platform/qt_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariantMap>

#include "pp/platform/sound.h"
#include "qt_modules.h"
#include "sound_output.h"

namespace pp {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

MsgResult QtDialogs::messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                                MsgButtons buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(qs(title));
  box.setText(qs(text));
  switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    default: break;
  }
  // Closing the box with its frame button counts as the safe answer.
  if (buttons == MsgButtons::YesNo) return MsgResult::No;
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  return box.clickedButton() == box.button(QMessageBox::Ok) ? MsgResult::Ok : MsgResult::Cancel;
}

QtDialogs::QtDialogs(QWidget* parent) : parent_(parent) {}
QtDialogs::~QtDialogs() = default;

std::optional<std::string> QtDialogs::passwordQuery(const std::string& title, const std::string& prompt) {
  bool ok = false;
  QString s = QInputDialog::getText(parent_, qs(title), qs(prompt), QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return s.toStdString();
}

std::optional<std::string> QtDialogs::inputQuery(const std::string& title, const std::string& prompt,
                                                 const std::string& initial) {
  bool ok = false;
  QString s = QInputDialog::getText(parent_, qs(title), qs(prompt), QLineEdit::Normal, qs(initial), &ok);
  if (!ok) return std::nullopt;
  return s.toStdString();
}

QString QtDialogs::qtFilter(const std::string& filter) {
  // Pairs of "description|pattern", as many as given.
  QStringList parts = qs(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  if (out.isEmpty()) out << qs(filter);
  return out.join(";;");
}

QString QtDialogs::defaultSuffix(const QString& qtFilterEntry) {
  const QString first = qtFilterEntry.section('(', 1).section(')', 0, 0).section(' ', 0, 0);
  return first.startsWith("*.") && first.size() > 2 && first.indexOf('*', 1) < 0 ? first.mid(2) : QString();
}

std::optional<std::string> QtDialogs::fileDialog(bool save, const std::string& filter,
                                                 const std::string& initial) {
  QFileDialog dlg(parent_);
  dlg.setNameFilter(qtFilter(filter));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without a suffix gets the one of the chosen filter's first
  // pattern: "kvz" for game files, "jpg" when JPEG is chosen for a picture.
  const QString filters = qtFilter(filter);
  dlg.setDefaultSuffix(defaultSuffix(filters.section(";;", 0, 0)));
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                   [&dlg](const QString& f) { dlg.setDefaultSuffix(defaultSuffix(f)); });
  if (!initial.empty()) {
    QFileInfo fi(qs(initial));
    dlg.setDirectory(fi.absolutePath());
    dlg.selectFile(fi.fileName());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first().toStdString();
}

std::optional<std::string> QtDialogs::openFileName(const std::string& filter, const std::string& initial) {
  return fileDialog(false, filter, initial);
}

std::optional<std::string> QtDialogs::saveFileName(const std::string& filter, const std::string& initial) {
  return fileDialog(true, filter, initial);
}

std::optional<Color> QtDialogs::chooseColor(Color initial) {
  QColor c = QColorDialog::getColor(QColor(initial.red(), initial.green(), initial.blue()), parent_);
  if (!c.isValid()) return std::nullopt;
  return Color::rgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue()));
}

void QtDialogs::playSound(const std::string& path) {
  QString file = QFileInfo(qs(path)).absoluteFilePath();
  if (!QFileInfo(file).isFile()) {
    if (!chime_) {
      chime_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/partiepost-XXXXXX.wav");
      const std::string wav = builtinMoveSoundWav();
      if (!chime_->open() || chime_->write(wav.data(), static_cast<qint64>(wav.size())) != static_cast<qint64>(wav.size()))
        chime_.reset();
      else
        chime_->flush();
    }
    if (!chime_) {
      lastSoundFile_.clear();
      QApplication::beep();
      return;
    }
    file = chime_->fileName();
  }
  lastSoundFile_ = file;
  // The sound system is loaded with the first sound, not with the program.
  if (!triedSound_) {
    triedSound_ = true;
    if (auto make = reinterpret_cast<MakeSoundOutput>(qtmodules::resolve(kSoundModule, kMakeSoundOutput)))
      sound_.reset(make());
  }
  // Without an audio output (or its module) the bell stands in.
  if (!sound_ || !sound_->play(file)) QApplication::beep();
}

bool QtDialogs::soundLoaded() { return qtmodules::loaded(kSoundModule); }

QString QtDialogs::notificationBody(const std::string& plain) {
  // The markup knows only these three entities besides the tags.
  QString out;
  for (const QChar c : qs(plain)) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

void QtDialogs::showNotification(const std::string& title, const std::string& body) {
  // No session bus, no desktop to tell; asking Qt would try to start one.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", "Notify");
  m << QCoreApplication::applicationName() << 0u << QString("applications-games") << qs(title) << notificationBody(body)
    << QStringList() << QVariantMap() << -1;
  bus.send(m);  // no answer awaited: a desktop without the service just ignores it
}

}  // namespace pp
