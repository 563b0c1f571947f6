#pragma once
// The games list window ("Partien") on its model: a table of the games that
// can stay open beside the board, a filter by state, the archive of finished
// games, sorting by a click on a column's header. Double-click or Enter on a
// row hands its game back.

#include <QWidget>
#include <functional>
#include <string>

#include "pp/app/games_list.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pp::app {

class GamesListWindow : public QWidget {
 public:
  explicit GamesListWindow(GamesList& model, QWidget* parent = nullptr);

  // Fills the table from the model's rows, keeping the chosen row.
  void sync();
  // The game of a row a double-click or Enter chose (its bare file name).
  std::function<void(const std::string& file)> onChosen;

  // The column captions, in GamesColumn order.
  static QString columnCaption(GamesColumn c);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  static std::string fileOf(const QTreeWidgetItem* item);
  void choose(const QTreeWidgetItem* item);
  GamesList& model_;
  QComboBox* filter_ = nullptr;
  QCheckBox* archive_ = nullptr;
  QPushButton* urgency_ = nullptr;
  QTreeWidget* table_ = nullptr;
};

}  // namespace pp::app
