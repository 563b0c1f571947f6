#pragma once
// A move typed by the player, read against the position on the board:
// standard algebraic notation with English or German piece letters ("Nf3",
// "Sf3", "exd5", "e8=Q", "e8=D", "O-O", "0-0"), coordinates ("g1f3",
// "G1-F3", "Sg1-f3", the move list's own "S G1 - F3") or a pawn's target
// alone ("e4"). The judge (acceptedMoves) decides which moves exist; this
// only finds the one the text names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/game/game_state.h"
#include "pp/game/rules.h"

namespace pp::game {

// The piece letters of a text: English (K Q R B N) or German (K D T L S).
enum class Buchstaben : std::uint8_t { Englisch, Deutsch };

enum class EingabeFehler : std::uint8_t {
  Keiner,
  Leer,          // nothing typed
  Unverstanden,  // no move in any notation
  Illegal,       // a move, but the judge accepts none that fits
  Mehrdeutig,    // more than one accepted move fits
};

struct Zugeingabe {
  EingabeFehler fehler = EingabeFehler::Leer;
  Move zug{};
  bool umwandlung = false;    // the pawn reaches the last row
  std::optional<Art> figur;   // the piece typed for it; none: the choice runs
  std::vector<Move> kandidaten;  // Mehrdeutig: the moves that fit
  Buchstaben buchstaben = Buchstaben::Englisch;  // as typed (German once a German letter was)
  // Illegal with both squares typed: the judge's reason.
  Ablehnung grund = Ablehnung::abKeine;
};

// Reads text as a move of the side to move in s. Check and mate marks,
// "!" and "?" and a trailing "e.p." need not be typed nor be right; a typed
// capture mark must be. Blanks are ignored.
Zugeingabe readMoveEntry(const Stellung& s, std::string_view text, bool zugpruefen = true);

// The SAN of an accepted move in s with the given letters; a promotion with
// `figur` (a queen when none is given).
std::string sanIn(const Stellung& s, Move m, Buchstaben b, std::optional<Art> figur = std::nullopt);

struct Vervollstaendigung {
  std::string text;                 // the completed entry; empty when the prefix fits no move or several
  std::vector<std::string> moves;   // what the prefix fits, in the notation it was typed in
};

// Completes a prefix that fits exactly one move (SAN in either letters or
// coordinates, a promotion with its piece), keeping what was typed.
Vervollstaendigung completeMoveEntry(const Stellung& s, std::string_view prefix, bool zugpruefen = true);

}  // namespace pp::game
