#pragma once
// The window's words for the game's state and for PGN files: the state line
// ("Schachmatt – Weiß gewinnt", "Remis möglich: dreifache Wiederholung"),
// and the reasons a PGN game is refused.

#include <string>

#include "pp/files/pgn.h"
#include "pp/game/game_state.h"

namespace pp::app {

inline constexpr const char* kPgnFilter = "PGN-Datei|*.pgn";

// Empty while the game runs and nothing may be claimed.
std::string partiestandText(const game::Partiestand& p);
std::string pgnImportText(const files::PgnImport& p);

}  // namespace pp::app
