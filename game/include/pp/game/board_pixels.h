#pragma once
// Pixels of the board control and squares: the one arithmetic the move input
// and the board view share. With the coordinates shown the squares start 10
// pixels from the left and 3 pixels above the top and are (W - 10) / 8 by
// (H - 10) / 8; otherwise they fill the control.

#include "pp/game/game_state.h"

namespace pp::game {

struct BoardPixels {
  double left = 0, top = 0;                  // where screen column and row 0 start
  double squareWidth = 0, squareHeight = 0;  // fractional, as the mapping divides
};
BoardPixels boardPixels(int W, int H, bool coordinates);

// Pixel of a click on a W x H board to its square, clamped to 1..8.
Square pixelToSquare(int X, int Y, int W, int H, bool coordinates, bool rotated);
// A pixel inside the square (near its centre) that pixelToSquare maps back to it.
void squareToPixel(Square sq, int W, int H, bool coordinates, bool rotated, int& X, int& Y);

}  // namespace pp::game
