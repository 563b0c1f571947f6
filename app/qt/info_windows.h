#pragma once
// The information window, the about window and the picture export.

#include <QImage>
#include <string>

#include "pp/platform/dialogs.h"

class QWidget;

namespace pp::app {
class TSchach_Form;
class PiecePictures;

// Modal window describing play over a shared file and by e-mail.
void showInformationWindow(QWidget* parent);
// Modal about window with the version.
void showAboutWindow(QWidget* parent);
// The board as a picture, at the board control's size.
QImage boardPicture(TSchach_Form& form, const PiecePictures& pics);
// Saves a picture as PNG, JPEG or BMP by the name's extension (PNG, with
// ".png" added, for any other); says so in an error box when it fails.
bool saveBoardPicture(const QImage& picture, const std::string& path, Dialogs& dialogs);
// Saves the board as PNG, JPEG or BMP, or copies it to the clipboard.
void showExportDialog(QWidget* parent, TSchach_Form& form, const PiecePictures& pics);
}  // namespace pp::app
