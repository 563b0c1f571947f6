#pragma once
// The information window, the about window and the picture export.

#include <QByteArray>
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
// Widths an exported picture may have, in pixels; its height follows the
// board control's proportions.
inline constexpr int kMinExportWidth = 240, kMaxExportWidth = 2400;
// The board as a picture, at the board control's size, or `width` pixels
// wide (kept within the range above).
QImage boardPicture(TSchach_Form& form, const PiecePictures& pics, int width = 0);
// The board as an SVG drawing `width` pixels wide: squares and coordinates
// as shapes and text, so it stays sharp at any size.
QByteArray boardSvg(TSchach_Form& form, const PiecePictures& pics, int width);
// Saves a picture as PNG, JPEG or BMP by the name's extension (PNG, with
// ".png" added, for any other); says so in an error box when it fails.
bool saveBoardPicture(const QImage& picture, const std::string& path, Dialogs& dialogs);
// Saves the board `width` pixels wide: SVG for a name ending in ".svg", else
// a picture as saveBoardPicture does.
bool exportBoard(TSchach_Form& form, const PiecePictures& pics, int width, const std::string& path,
                 Dialogs& dialogs);
// Saves the board as SVG, PNG, JPEG or BMP at a chosen width, or copies it
// to the clipboard.
void showExportDialog(QWidget* parent, TSchach_Form& form, const PiecePictures& pics);
}  // namespace pp::app
