#pragma once
// The game state of the main window as one value: the twelve piece lists, the
// two move lists, the move being entered and the status texts. It holds no
// pointers to the window, so a move can be tried on a copy; copies are cheap
// (the piece lists keep their entries inline).

#include <array>
#include <cstring>
#include <new>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/controls.h"

#include "pp/game/pieces.h"
#include "pp/game/verdict.h"

namespace pp::game {

// Where captured pieces are kept.
inline constexpr double ParkX = 9.5;
inline constexpr double ParkY = 8.5;

// One piece: its centre X = column + 0.5, Y = row + 0.5, and a short label
// (empty except for promotion candidates). Trivially copyable.
struct Figur {
  double X = ParkX;
  double Y = ParkY;

  std::string_view label() const { return {label_, labelLen_}; }
  // Keeps at most kLabelMax bytes, cut at a character boundary.
  void setLabel(std::string_view s);

  bool isOn(int x, int y) const { return X == x + 0.5 && Y == y + 0.5; }
  bool parked() const { return X >= 9; }

  static constexpr std::size_t kLabelMax = 23;

 private:
  char label_[kLabelMax] = {};
  std::uint8_t labelLen_ = 0;
};
static_assert(std::is_trivially_copyable_v<Figur>);

// An ordered piece list. Insertion keeps ascending X (a new entry goes after
// the last entry whose X is not greater); moving an entry never reorders.
// Indices carry meaning, so entries are never removed, only parked.
class Reihe {
 public:
  Reihe() = default;
  // Copies only the entries in use (a trial copies a whole position).
  Reihe(const Reihe& o) : heap_(o.heap_), size_(o.size_) { copyInline(o); }
  Reihe& operator=(const Reihe& o) {
    if (this != &o) {
      heap_ = o.heap_;
      size_ = o.size_;
      copyInline(o);
    }
    return *this;
  }
  Reihe(Reihe&& o) noexcept : heap_(std::move(o.heap_)), size_(o.size_) {
    copyInline(o);
    o.heap_.clear();
    o.size_ = 0;
  }
  Reihe& operator=(Reihe&& o) noexcept {
    if (this != &o) {
      heap_ = std::move(o.heap_);
      size_ = o.size_;
      copyInline(o);
      o.heap_.clear();
      o.size_ = 0;
    }
    return *this;
  }
  ~Reihe() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Figur& operator[](std::size_t i) { return data()[i]; }
  const Figur& operator[](std::size_t i) const { return data()[i]; }
  Figur* begin() { return data(); }
  Figur* end() { return data() + size_; }
  const Figur* begin() const { return data(); }
  const Figur* end() const { return data() + size_; }

  // Sorted insertion; returns the new entry's index.
  std::size_t add(double x, double y, std::string_view label = {});
  void clear();

 private:
  static constexpr std::size_t kInline = 10;
  Figur* inlineData() { return std::launder(reinterpret_cast<Figur*>(raw_)); }
  const Figur* inlineData() const { return std::launder(reinterpret_cast<const Figur*>(raw_)); }
  Figur* data() { return heap_.empty() ? inlineData() : heap_.data(); }
  const Figur* data() const { return heap_.empty() ? inlineData() : heap_.data(); }
  void copyInline(const Reihe& o) {
    if (heap_.empty() && size_ > 0) std::memcpy(raw_, o.raw_, size_ * sizeof(Figur));
  }

  // Room for the usual entries without a heap block; left uninitialised
  // (Figur is trivially copyable) so that copies stay cheap.
  alignas(Figur) unsigned char raw_[sizeof(Figur) * kInline];
  std::vector<Figur> heap_;  // used instead of raw_ once it is full
  std::size_t size_ = 0;
};

// A position as the Laws compare positions for a repetition: the pieces on
// the squares, the side to move, the castling rights and the en-passant
// capture, counted only when one is actually possible.
struct Stellungsbild {
  std::array<std::uint8_t, 64> felder{};  // 0 empty, else 1 + Art, +8 for Black
  bool weissAmZug = true;
  std::uint8_t rochade = 0;          // bits: 1 White king side, 2 White queen side, 4/8 Black
  std::int8_t enPassantLinie = 0;    // column of the pawn that can be taken en passant, 0 none
  friend bool operator==(const Stellungsbild&, const Stellungsbild&) = default;
};

// Everything of the game state but the move lists: what a trial of a move
// copies (the judge never reads the move lists).
struct Stellung {
  Reihe Reihe_Bauern_weiss, Reihe_Bauern_schwarz;
  Reihe Reihe_Laeufer_weiss, Reihe_Laeufer_schwarz;
  Reihe Reihe_Springer_weiss, Reihe_Springer_schwarz;
  Reihe Reihe_Turm_weiss, Reihe_Turm_schwarz;
  Reihe Reihe_Dame_weiss, Reihe_Dame_schwarz;
  Reihe Reihe_Koenig_weiss, Reihe_Koenig_schwarz;

  bool WeissAmZug = true;
  int VonX = -1, VonY = -1, NachX = -1, NachY = -1;
  bool LadenAktiv = false;
  bool BauerAufFeld = false;
  bool EnPassantErlaubt = false;

  // The running promotion choice (the window's Timer1 says whether it runs).
  int UmwandlungX = 0, UmwandlungY = 0, Umwandlungsstufe = 0;

  // Castling and en-passant rights, kept up by the move execution:
  // squares any move has left or entered (bit (y-1)*8 + (x-1)); a king or
  // rook whose home square is marked may not castle.
  std::uint64_t Beruehrt = 0;
  // The pawn that made the most recent move, when that move was a double
  // step; (-1, -1) otherwise. Only it can be taken en passant.
  Square Doppelschritt{};
  // Half-moves since the last capture or pawn move.
  int Halbzuege = 0;
  // The state the last move left; once the game is over (with move checking
  // on) no further move is accepted.
  Partiestand Stand;

  // Status texts: move text, verdict, and their mirrors in the compact bar.
  pp::Label Label1, Label2, Label7, Label9;
  // Only the caption is the game's ("Zug:12"); the layout belongs to the window.
  pp::Panel Panel6;

  // The list of a kind and colour.
  Reihe& liste(Art a, bool weiss);
  const Reihe& liste(Art a, bool weiss) const;
};

// "Schach", "König bedroht"; empty for Keins.
std::string verdictText(Urteil u, bool enPassant = false);
Color verdictColor(Urteil u);
// The move was accepted (korrekt or Schach).
inline bool accepted(Urteil u) { return u == Urteil::Korrekt || u == Urteil::Schach; }

struct GameState : Stellung {
  // Move lists, newest at index 0: White's and Black's.
  pp::ListBox ListBox1, ListBox2;
  // The position before each move made, oldest first: what repetitions are
  // counted on. Trials do not copy it.
  std::vector<Stellungsbild> Vorgeschichte;
  // The squares of the last move made (also by a replay), for the board's
  // marks; (-1, -1) in a new game.
  Square ZugVon{}, ZugNach{};
  // Why the latest target click was refused.
  Ablehnung Grund = Ablehnung::abKeine;
  // The verdict of the latest target click, as Label2 shows it.
  Urteil Zugurteil = Urteil::Keins;
};

inline std::uint64_t squareBit(int x, int y) { return std::uint64_t{1} << ((y - 1) * 8 + (x - 1)); }

}  // namespace pp::game
