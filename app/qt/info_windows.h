#pragma once
// The information window, the about window and the picture export.

#include <QImage>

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
// Saves the board as PNG, JPEG or BMP, or copies it to the clipboard.
void showExportDialog(QWidget* parent, TSchach_Form& form, const PiecePictures& pics);
}  // namespace pp::app
