#pragma once
// Moves in standard algebraic notation ("Nf3", "exd6", "e8=Q+", "O-O-O#"),
// with the English piece letters every other chess program reads.

#include <string>
#include <string_view>

#include "pp/game/game_state.h"
#include "pp/game/position.h"
#include "pp/game/rules.h"

namespace pp::game {

// "K", "Q", "R", "B", "N"; 'P' for a pawn: the letters of SAN and (upper
// case for White) of FEN.
char englishLetter(Art a);
// The kind of an upper-case English letter; false for any other character.
bool artOfEnglishLetter(char c, Art& a);

// The move m that led from `vorher` to `nachher` (the position after it, with
// the promotion piece standing on its square): the piece, the least
// disambiguation that makes it unique, "x" for a capture, the target, "=Q"
// for a promotion, "+" or "#".
std::string sanOf(const Stellung& vorher, const Stellung& nachher, Move m);

enum class SanFehler { Keiner, Unlesbar, Illegal, Mehrdeutig };

struct SanZug {
  SanFehler fehler = SanFehler::Keiner;
  Move zug{};
  bool umwandlung = false;  // a pawn reaches the last row
  Art figur = Art::Dame;    // the piece it becomes
};

// The move a SAN text names in position s, judged by the move judge: no
// piece of the side to move can make it (Illegal), more than one can
// (Mehrdeutig), or the text is no SAN move (Unlesbar). Check and mate marks
// and the annotations "!" and "?" are not required to be right; "0-0" is read
// as "O-O".
SanZug parseSan(const Stellung& s, std::string_view san);

// The same for the compact position: the SAN of the legal move m in p, and
// the move a SAN text names in p (a promotion with its piece).
std::string sanOf(const Position& p, Move m);
SanZug parseSan(const Position& p, std::string_view san);

// The move entry of the game file and the move lists for the legal move m
// in p: the piece letter, a blank, the from-square, " - " or " x " (an
// en-passant capture is written with " - "), the to-square, "=" and the
// letter of the piece a pawn became unless a queen, and "+" when `schach`.
std::string zugeintrag(const Position& p, Move m, bool schach);

}  // namespace pp::game
