#pragma once
// The two choices both mail windows offer beside host and port: the
// connection's security and a provider's presets. Each box hands the text
// chosen to `chosen`; the window decides what its model makes of it.

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

namespace pp::app {

using Chosen = std::function<void(const std::string&)>;

// "Verschluesselung": every change of the text, also one made by code.
QComboBox* securityChoice(const std::vector<std::string>& items, QObject* context, Chosen chosen);
// "Anbieter": a provider picked by the user; the first entry only asks for one.
QComboBox* presetChoice(const std::vector<std::string>& items, QObject* context, Chosen chosen);

}  // namespace pp::app
