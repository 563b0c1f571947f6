#pragma once
// The board view's state: square colours, the piece pictures of the twelve
// series with their sizes, orientation, coordinates and the board menu
// PopupMenu1. No game logic and no drawing: the window draws from this and
// the piece lists, and the move input reads size, orientation and
// coordinates from here.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pp/app/board_geometry.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"

namespace pp::app {

inline constexpr int kSeriesCount = 12;
// The series in the order sets are loaded: White's pawn, bishop, knight,
// rook, queen, king, then Black's. Index % 6 is the piece kind in the game's
// order, index < 6 is White.
inline constexpr std::array<const char*, kSeriesCount> kSeriesFiles = {
    "Bauer_w.gif", "Laeufer_w.gif", "Springer_w.gif", "Turm_w.gif", "Dame_w.gif", "Koenig_w.gif",
    "Bauer_s.gif", "Laeufer_s.gif", "Springer_s.gif", "Turm_s.gif", "Dame_s.gif", "Koenig_s.gif"};
inline constexpr std::array<const char*, kSeriesCount> kSeriesTitles = {
    "Bauern_Weiss",   "Laeufer_weiss",   "Springer_weiss",   "Turm_weiss",   "Dame_weiss",   "Koenig_weiss",
    "Bauern_schwarz", "Laeufer_schwarz", "Springer_schwarz", "Turm_schwarz", "Dame_schwarz", "Koenig_schwarz"};
inline constexpr std::array<const char*, 3> kSetFolders = {"Figuren", "Figuren2", "Figuren3"};

inline constexpr Color kDefaultDark{8404992};    // 0x00804000
inline constexpr Color kDefaultLight{16777215};  // white

struct SeriesPicture {
  std::string source;  // file it was loaded from; empty for the built-in picture
  int width = 30, height = 30;
  // The square box the picture is drawn in, with its proportions kept; it
  // follows the fitting like width and height do.
  int side = 30;
};

// What the board shows beside the pieces.
struct BoardMarks {
  std::optional<game::Square> selected;                 // the from-square of the move being entered
  std::optional<game::Square> lastFrom, lastTo;         // the last move made
  std::vector<game::Square> targets;                    // where the selected piece may go (if asked for)
  std::optional<game::Square> dragFrom;                 // a piece being dragged away from here
  int dragX = 0, dragY = 0;                             // the pointer while dragging
};

class BoardView {
 public:
  // The menu items "Züge überprüfen" and "Koordinaten anzeigen" and the
  // board size are the game's, which reads them for the move input.
  explicit BoardView(game::SchachGame& game);

  Color SchwarzFarbe = kDefaultDark;
  Color WeissFarbe = kDefaultLight;

  // PopupMenu1, in menu order.
  MenuItem Schachbrettfarbe1{"&Schachbrett=> Schwarze Felder"};
  MenuItem SchachbrettWeisseFelder1{"&Schachbrett=> Weiße Felder"};
  MenuItem N1{"-"};
  MenuItem FigurenVariante11{"Figuren 1"};
  MenuItem FigurenVariante21{"Figuren 2"};
  MenuItem FigurenVariante31{"Figuren 3"};
  MenuItem Figurengreanpassen1{"Figurengröße anpassen", true};
  MenuItem N2{"-"};
  MenuItem& Zugeprfen1;
  MenuItem& Koordinatenanzeigen1;
  // Dots on the squares the selected piece may move to; off keeps the
  // plain board.
  MenuItem Zugziele1{"Mögliche Züge anzeigen"};

  std::array<SeriesPicture, kSeriesCount> pictures;

  // Board control size in pixels.
  int width() const { return game_.Chart1.width; }
  int height() const { return game_.Chart1.height; }
  // The game reads "Brett drehen" for the click mapping; drawing uses the same.
  bool turned() const { return game_.CheckBox1.checked(); }
  bool coordinatesShown() const { return Koordinatenanzeigen1.checked; }
  // Squares, labels and pieces in pixels, from the size, orientation and
  // coordinates as they are now.
  BoardGeometry geometry() const { return BoardGeometry(width(), height(), turned(), coordinatesShown()); }

  // Hooks. loadPicture reads a picture into a series and throws with the
  // image library's text when the file is no image; without it the path is
  // only recorded. fileExists defaults to the file system.
  std::function<void(int series, const std::string& path)> loadPicture;
  std::function<bool(const std::string& path)> fileExists;
  std::function<void()> onChange;  // redraw

  // Sets: load every existing file of the folder, in series order.
  void Figuren1() { loadSet(0); }
  void Figuren2() { loadSet(1); }
  void Figuren3() { loadSet(2); }
  void loadSet(int index);
  void FigurenVariante11Click() { chooseSet(0); }
  void FigurenVariante21Click() { chooseSet(1); }
  void FigurenVariante31Click() { chooseSet(2); }
  MenuItem& setItem(int index);
  // Start-up: shows a set's item only when its folder holds "Bauer_w.gif".
  void showAvailableSets();
  // Start-up: loads the first ticked set, if any.
  void loadTickedSet();

  void Schachbrettfarbe1Click(Dialogs& d);
  void SchachbrettWeisseFelder1Click(Dialogs& d);
  void Figurengreanpassen1Click() { Figurengreanpassen1.checked = !Figurengreanpassen1.checked; }
  void Zugeprfen1Click() { Zugeprfen1.checked = !Zugeprfen1.checked; }
  void Koordinatenanzeigen1Click();
  void setCoordinates(bool shown);
  void Zugziele1Click() {
    Zugziele1.checked = !Zugziele1.checked;
    changed();
  }

  // Selection, last move and (with Zugziele1) the selected piece's targets,
  // from the game as it stands.
  BoardMarks marks() const;

  // "Brett drehen" changed: the geometry follows the check box; redraw.
  void CheckBox1Click() { changed(); }
  // The board control got a new size.
  void FormResize(int width, int height);

  // Square colour as the grid holds it: 0 (dark) where file + rank is even.
  static int gridValue(int file, int rank) { return (file + rank) % 2 == 0 ? 0 : -1; }
  Color squareColor(int file, int rank) const { return gridValue(file, rank) == 0 ? SchwarzFarbe : WeissFarbe; }

 private:
  void chooseSet(int index);
  void changed() {
    if (onChange) onChange();
  }
  game::SchachGame& game_;
};

}  // namespace pp::app
