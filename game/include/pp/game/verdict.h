#pragma once
// What the judge says of a move and how the game stands: plain values the
// window, the files and the tools read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pp::game {

// How the game stands after its last move. The draws the Laws make automatic
// end the game like a mate; threefold repetition and the fifty-move rule only
// give the player to move the right to claim a draw.
enum class Ende : std::uint8_t {
  Laeuft,
  Schachmatt,
  Patt,
  UngenuegendesMaterial,  // no sequence of legal moves can end in mate
  FuenfundsiebzigZuege,   // 75 moves by each side without a capture or pawn move
  FuenffacheWiederholung,
};

struct Partiestand {
  Ende ende = Ende::Laeuft;
  bool weissGewinnt = false;           // Schachmatt: White gave it
  bool dreifacheWiederholung = false;  // a draw may be claimed
  bool fuenfzigZuege = false;          // a draw may be claimed
  bool vorbei() const { return ende != Ende::Laeuft; }
  bool remis() const { return vorbei() && ende != Ende::Schachmatt; }
  friend bool operator==(const Partiestand&, const Partiestand&) = default;
};

// Why the judge refused a target click, as a value for a status line; the
// verdict in Label2 keeps its own texts.
enum class Ablehnung : std::uint8_t {
  abKeine,           // nothing refused
  abAndereSeite,     // a piece of the side that is not to move
  abKeineFigur,      // nothing stands on the from-square
  abEigeneFigur,     // the target holds a piece of the mover's colour
  abWegVersperrt,    // a piece stands in the way
  abZugregel,        // the piece does not move like that
  abRochade,         // castling is not allowed here
  abKoenigImSchach,  // the own king would be attacked
  abPartieVorbei,    // the game is over (mate, stalemate or an automatic draw)
};

// What the judge said of the latest target click: the status line shows it
// (verdictText), the file layer asks it. Keins: nothing judged, or the status
// line shows a message instead.
enum class Urteil : std::uint8_t {
  Keins,
  Fehler,         // nothing moved
  Korrekt,        // moved
  Schach,         // moved and gives check
  KoenigBedroht,  // moved but left the own king attacked, taken back
};

}  // namespace pp::game
