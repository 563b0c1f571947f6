#include "pp/app/board_view.h"

#include <sys/stat.h>

#include <algorithm>

namespace pp::app {

namespace {
bool isFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

BoardView::BoardView(game::SchachGame& game)
    : Zugeprfen1(game.Zugeprfen1), Koordinatenanzeigen1(game.Koordinatenanzeigen1), game_(game) {
  fileExists = isFile;
}

MenuItem& BoardView::setItem(int index) {
  return index == 0 ? FigurenVariante11 : index == 1 ? FigurenVariante21 : FigurenVariante31;
}

void BoardView::loadSet(int index) {
  const std::string folder = kSetFolders.at(static_cast<std::size_t>(index));
  for (int i = 0; i < kSeriesCount; ++i) {
    const std::string path = folder + "/" + kSeriesFiles[static_cast<std::size_t>(i)];
    if (!fileExists(path)) continue;
    // An unreadable picture throws from here: that series keeps its picture
    // and the rest of the set is not loaded.
    if (loadPicture) loadPicture(i, path);
    pictures[static_cast<std::size_t>(i)].source = path;
  }
  changed();
}

void BoardView::chooseSet(int index) {
  loadSet(index);
  for (int i = 0; i < 3; ++i) setItem(i).checked = (i == index);
}

void BoardView::showAvailableSets() {
  for (int i = 0; i < 3; ++i)
    setItem(i).visible = fileExists(std::string(kSetFolders[static_cast<std::size_t>(i)]) + "/Bauer_w.gif");
}

void BoardView::loadTickedSet() {
  for (int i = 0; i < 3; ++i) {
    if (setItem(i).checked) {
      loadSet(i);
      return;
    }
  }
}

void BoardView::Schachbrettfarbe1Click(Dialogs& d) {
  if (auto c = d.chooseColor(SchwarzFarbe)) {
    SchwarzFarbe = *c;
    changed();
  }
}

void BoardView::SchachbrettWeisseFelder1Click(Dialogs& d) {
  if (auto c = d.chooseColor(WeissFarbe)) {
    WeissFarbe = *c;
    changed();
  }
}

void BoardView::Koordinatenanzeigen1Click() { setCoordinates(!Koordinatenanzeigen1.checked); }

void BoardView::setCoordinates(bool shown) {
  Koordinatenanzeigen1.checked = shown;
  changed();
}

void BoardView::FormResize(int width, int height) {
  game_.Chart1.width = width;
  game_.Chart1.height = height;
  if (Figurengreanpassen1.checked) {
    // As large as fits a square, with a small margin.
    const BoardGeometry g = geometry();
    const int side = std::max(1, static_cast<int>(std::min(g.squareWidth(), g.squareHeight()) * 0.92));
    for (auto& p : pictures) {
      p.height = BoardGeometry::fittedPictureHeight(height);
      p.width = BoardGeometry::fittedPictureWidth(width);
      p.side = side;
    }
  }
  changed();
}

BoardMarks BoardView::marks() const {
  BoardMarks m;
  const game::GameState& s = game_.state();
  if (s.VonX >= 1 && s.NachX < 0) m.selected = game::Square{s.VonX, s.VonY};
  if (s.ZugVon.x >= 1) {
    m.lastFrom = s.ZugVon;
    m.lastTo = s.ZugNach;
  }
  if (m.selected && Zugziele1.checked) {
    for (const game::Move& mv : game::acceptedMoves(s, Zugeprfen1.checked))
      if (mv.from == *m.selected) m.targets.push_back(mv.to);
  }
  return m;
}

}  // namespace pp::app
