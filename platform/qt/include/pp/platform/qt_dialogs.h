#pragma once
// Real modal dialogs for the window: message boxes, the text-input dialog,
// open and save dialogs, the colour dialog and sound.

#include <QPointer>
#include <QWidget>

#include "pp/platform/dialogs.h"

namespace pp {

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  MsgResult messageBox(const std::string& text, const std::string& title, MsgIcon icon,
                       MsgButtons buttons) override;
  std::optional<std::string> inputQuery(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override;
  std::optional<std::string> openFileName(const std::string& filter, const std::string& initial) override;
  std::optional<std::string> saveFileName(const std::string& filter, const std::string& initial) override;
  std::optional<Color> chooseColor(Color initial) override;
  void playSound(const std::string& path) override;

  // "Kalvorins Schach File|*.kvz" in Qt's form "Kalvorins Schach File (*.kvz)".
  static QString qtFilter(const std::string& filter);
  // "JPEG-Bild (*.jpg *.jpeg)" gives "jpg"; empty without a plain suffix.
  static QString defaultSuffix(const QString& qtFilterEntry);

 private:
  std::optional<std::string> fileDialog(bool save, const std::string& filter, const std::string& initial);
  QPointer<QWidget> parent_;
};

}  // namespace pp
