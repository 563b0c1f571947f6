#pragma once
// Real modal dialogs for the window: message boxes, the text-input dialog,
// open and save dialogs, the colour dialog and sound.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "pp/platform/dialogs.h"

class QTemporaryFile;

namespace pp {

class SoundOutput;

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr);
  ~QtDialogs() override;
  void setParent(QWidget* parent) { parent_ = parent; }

  MsgResult messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                       MsgButtons buttons) override;
  std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override;
  std::optional<std::string> openFileName(const std::string& filter, const std::string& initial) override;
  std::optional<std::string> saveFileName(const std::string& filter, const std::string& initial) override;
  std::optional<Color> chooseColor(Color initial) override;
  std::optional<std::string> passwordQuery(const std::string& title, const std::string& prompt) override;
  // Through Qt Multimedia, loaded at the first sound, when the machine has
  // an audio output; a missing file plays the program's own chime.
  void playSound(const std::string& path) override;
  // A freedesktop notification over the session bus; nothing without one.
  void showNotification(const std::string& title, const std::string& body) override;
  // The file playSound played last (for tests); empty when it only beeped.
  const QString& lastSoundFile() const { return lastSoundFile_; }
  // Whether the sound system is loaded in this process (for tests).
  static bool soundLoaded();

  // A plain text as a notification body, which desktops read as markup:
  // tags and entities come out as the characters they are.
  static QString notificationBody(const std::string& plain);
  // "Kalvorins Schach File|*.kvz" in Qt's form "Kalvorins Schach File (*.kvz)".
  static QString qtFilter(const std::string& filter);
  // "JPEG-Bild (*.jpg *.jpeg)" gives "jpg"; empty without a plain suffix.
  static QString defaultSuffix(const QString& qtFilterEntry);

 private:
  std::optional<std::string> fileDialog(bool save, const std::string& filter, const std::string& initial);
  QPointer<QWidget> parent_;
  bool triedSound_ = false;
  std::unique_ptr<SoundOutput> sound_;
  std::unique_ptr<QTemporaryFile> chime_;
  QString lastSoundFile_;
};

}  // namespace pp
