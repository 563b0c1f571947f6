#include "games_list_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pp/mailplay/mail_offers.h"
#include "pp/platform/text.h"

namespace pp::app {

namespace {

using mailplay::GameResult;
using mailplay::GameState;

// Names and addresses come from mails: no control character is shown.
QString shown(const std::string& s) { return QString::fromStdString(replaceWhere(s, controlAt, ' ')); }

QString dash() { return QStringLiteral("\u2013"); }

QString dateText(const std::optional<mailplay::Day>& d) {
  if (!d) return dash();
  const mailplay::CivilDate c = mailplay::civilFromDay(*d);
  return QStringLiteral("%1.%2.%3").arg(c.day, 2, 10, QChar('0')).arg(c.month, 2, 10, QChar('0')).arg(c.year);
}

QString daysText(const GamesRow& r, int days) { return r.hasControl ? QString::number(days) : dash(); }

QString stateText(const GamesRow& r) {
  switch (r.result) {
    case GameResult::WhiteWins: return QStringLiteral("1-0");
    case GameResult::BlackWins: return QStringLiteral("0-1");
    case GameResult::Draw: return QStringLiteral("\u00bd-\u00bd");
    case GameResult::None: break;
  }
  if (r.over) return QStringLiteral("beendet");
  if (r.state == GameState::OfferPending) return r.offerMine ? QStringLiteral("Angebot gemacht") : QStringLiteral("Angebot erhalten");
  if (r.alerts.whiteOverTime || r.alerts.blackOverTime) return QStringLiteral("Zeit \u00fcberschritten");
  if (r.alerts.opponentSilent) return QStringLiteral("Gegner schweigt");
  return QStringLiteral("l\u00e4uft");
}

QString cellText(const GamesRow& r, GamesColumn c) {
  switch (c) {
    case GamesColumn::Opponent: return shown(r.name.empty() ? r.address : r.name);
    case GamesColumn::Address: return shown(r.address);
    case GamesColumn::Colour: return r.playerWhite ? QStringLiteral("Wei\u00df") : QStringLiteral("Schwarz");
    case GamesColumn::ToMove:
      if (r.over) return dash();
      return r.myMove ? QStringLiteral("ich") : QStringLiteral("Gegner");
    case GamesColumn::LastMove: return r.lastMove.empty() ? dash() : shown(r.lastMove);
    case GamesColumn::MoveNumber: return QString::number(r.moveNumber);
    case GamesColumn::LastMoveDay: return dateText(r.lastMoveDay);
    case GamesColumn::MyUsed: return daysText(r, r.mine.used);
    case GamesColumn::MyLeft: return daysText(r, r.mine.left);
    case GamesColumn::TheirUsed: return daysText(r, r.theirs.used);
    case GamesColumn::TheirLeft: return daysText(r, r.theirs.left);
    case GamesColumn::State: return stateText(r);
  }
  return {};
}

// The filter box's entries, in its order.
constexpr GamesFilter kFilters[] = {GamesFilter::All, GamesFilter::MyMove, GamesFilter::TheirMove,
                                    GamesFilter::OfferPending, GamesFilter::TimeTrouble};

}  // namespace

QString GamesListWindow::columnCaption(GamesColumn c) {
  switch (c) {
    case GamesColumn::Opponent: return QStringLiteral("Gegner");
    case GamesColumn::Address: return QStringLiteral("Adresse");
    case GamesColumn::Colour: return QStringLiteral("Farbe");
    case GamesColumn::ToMove: return QStringLiteral("Am Zug");
    case GamesColumn::LastMove: return QStringLiteral("Letzter Zug");
    case GamesColumn::MoveNumber: return QStringLiteral("Zug");
    case GamesColumn::LastMoveDay: return QStringLiteral("Datum");
    case GamesColumn::MyUsed: return QStringLiteral("Tage verbraucht");
    case GamesColumn::MyLeft: return QStringLiteral("Tage \u00fcbrig");
    case GamesColumn::TheirUsed: return QStringLiteral("Gegner verbraucht");
    case GamesColumn::TheirLeft: return QStringLiteral("Gegner \u00fcbrig");
    case GamesColumn::State: return QStringLiteral("Stand");
  }
  return {};
}

GamesListWindow::GamesListWindow(GamesList& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
  setWindowTitle(QStringLiteral("Partien"));
  setObjectName(QStringLiteral("GamesListWindow"));
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Anzeigen:")));
  filter_ = new QComboBox;
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->addItems({QStringLiteral("Alle"), QStringLiteral("Ich am Zug"), QStringLiteral("Gegner am Zug"),
                     QStringLiteral("Angebot offen"), QStringLiteral("Zeit knapp")});
  top->addWidget(filter_);
  archive_ = new QCheckBox(QStringLiteral("Archiv (beendete Partien)"));
  archive_->setObjectName(QStringLiteral("archive"));
  top->addWidget(archive_);
  top->addStretch();
  urgency_ = new QPushButton(QStringLiteral("Nach Dringlichkeit"));
  urgency_->setObjectName(QStringLiteral("urgency"));
  top->addWidget(urgency_);

  table_ = new QTreeWidget;
  table_->setObjectName(QStringLiteral("games"));
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setAllColumnsShowFocus(true);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  QStringList captions;
  for (int c = 0; c < kGamesColumns; ++c) captions << columnCaption(static_cast<GamesColumn>(c));
  table_->setHeaderLabels(captions);
  table_->header()->setSectionsClickable(true);
  table_->header()->setSortIndicatorShown(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_);
  resize(900, 360);

  connect(filter_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0 || i >= static_cast<int>(std::size(kFilters))) return;
    model_.setFilter(kFilters[i]);
    sync();
  });
  connect(archive_, &QCheckBox::toggled, this, [this](bool on) {
    model_.setArchive(on);
    sync();
  });
  connect(urgency_, &QPushButton::clicked, this, [this] {
    model_.sortByUrgency();
    sync();
  });
  connect(table_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section < 0 || section >= kGamesColumns) return;
    model_.sortBy(static_cast<GamesColumn>(section));
    sync();
  });
  // Double-click and Enter, whatever the style makes of a single click.
  connect(table_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { choose(item); });
  table_->installEventFilter(this);
  sync();
}

bool GamesListWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == table_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      choose(table_->currentItem());
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

std::string GamesListWindow::fileOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

void GamesListWindow::sync() {
  // The row's own game: the model may have sorted its rows anew already.
  const std::string current = fileOf(table_->currentItem());
  table_->clear();
  QList<QTreeWidgetItem*> items;
  const auto& rows = model_.rows();
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const GamesRow& r : rows) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kGamesColumns; ++c) item->setText(c, cellText(r, static_cast<GamesColumn>(c)));
    item->setData(0, Qt::UserRole, QString::fromStdString(r.file));
    if (r.shown) {
      QFont f = item->font(0);
      f.setBold(true);
      for (int c = 0; c < kGamesColumns; ++c) item->setFont(c, f);
    }
    items.push_back(item);
  }
  table_->addTopLevelItems(items);
  if (const int row = model_.rowOf(current); row >= 0) table_->setCurrentItem(table_->topLevelItem(row));
  if (const auto c = model_.sortColumn())
    table_->header()->setSortIndicator(static_cast<int>(*c), model_.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  else
    table_->header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void GamesListWindow::choose(const QTreeWidgetItem* item) {
  const std::string file = fileOf(item);
  if (!file.empty() && onChosen) onChosen(file);
}

}  // namespace pp::app
