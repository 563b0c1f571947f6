#pragma once
// The built-in piece set as vector drawings, so that a piece is sharp at any
// size: drawn straight into a painter (a picture export keeps them as
// vectors) or rendered once per size for the board.

#include <QImage>
#include <QRectF>

class QPainter;

namespace pp::app {

// Draws the built-in picture of a series (0..11, White's pawn first) into
// box, as large as the box's smaller side allows, centred.
void drawBuiltInPiece(QPainter& p, int series, const QRectF& box);
// The same, rendered into a transparent side x side picture.
QImage renderBuiltInPiece(int series, int side);

}  // namespace pp::app
