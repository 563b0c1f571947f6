#include "mail_choices.h"

#include <utility>

namespace pp::app {

QComboBox* securityChoice(const std::vector<std::string>& items, QObject* context, Chosen chosen) {
  auto* box = new QComboBox;
  box->setObjectName("Verschluesselung");
  box->setToolTip(QString::fromUtf8("Verschlüsselung der Verbindung"));
  for (const auto& item : items) box->addItem(QString::fromStdString(item));
  QObject::connect(box, &QComboBox::currentTextChanged, context,
                   [chosen = std::move(chosen)](const QString& t) { chosen(t.toStdString()); });
  return box;
}

QComboBox* presetChoice(const std::vector<std::string>& items, QObject* context, Chosen chosen) {
  auto* box = new QComboBox;
  box->setObjectName("Anbieter");
  box->setToolTip(QString::fromUtf8("Einstellungen eines bekannten Anbieters übernehmen"));
  box->addItem("Anbieter ...");
  for (const auto& item : items) box->addItem(QString::fromStdString(item));
  QObject::connect(box, &QComboBox::activated, context, [box, chosen = std::move(chosen)](int index) {
    if (index > 0) chosen(box->itemText(index).toStdString());
  });
  return box;
}

}  // namespace pp::app
