#pragma once
// The board operations and the move judge as functions on the game state. The
// window (SchachGame) calls these; tools and tests may call them on a copy.
// Nothing here fires a hook, touches a timer or a file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pp/game/game_state.h"
#include "pp/game/board_pixels.h"
#include "pp/game/move.h"

namespace pp::game {

// Position test: 0 empty, 1 white piece, 2 black piece; sets BauerAufFeld.
// x and y are truncated toward zero. Parked pieces are only found in the king
// lists, which are never skipped.
int checkpoition(Stellung& s, double x, double y);

// Parks the first piece of the colour opposite to `weiss` found on (x, y);
// a pawn list is rebuilt in X order with the parked pawn last.
void deletefigur(Stellung& s, int x, int y, bool weiss);

// The new chess position: all twelve lists in their start order, empty move
// lists and status texts, no move being entered, all castling rights.
// Leaves WeissAmZug, LadenAktiv and the promotion fields alone.
void setUpStartPosition(GameState& s);

// The rules: may a piece of colour `weiss` on (fx, fy) move to (tx, ty)?
// DarfBauer also sets EnPassantErlaubt.
bool DarfBauer(Stellung& s, int fx, int fy, int tx, int ty, bool weiss);
bool DarfSpring(Stellung& s, int fx, int fy, int tx, int ty, bool weiss);
bool Darflaeufer(Stellung& s, int fx, int fy, int tx, int ty, bool weiss);
bool Darfturm(Stellung& s, int fx, int fy, int tx, int ty, bool weiss);
bool DarfKoenig(Stellung& s, int fx, int fy, int tx, int ty, bool weiss);

// Attack count: how many pieces of the side opposite to the one on (x, y)
// (or, for an empty square, opposite to `weiss`) could move there.
int IstSchach(Stellung& s, bool weiss, double x, double y);

// The candidates of a promotion choice in the order they are offered, with
// the labels of their entries.
struct Umwandlungsfigur {
  Art art;
  const char* label;
};
inline constexpr std::array<Umwandlungsfigur, 4> kUmwandlungsfiguren = {{
    {Art::Dame, "neue Dame"},
    {Art::Turm, "neue Turm"},
    {Art::Springer, "neue Springer"},
    {Art::Laeufer, "neue Läufer"},
}};

// One step of the promotion choice: parks the candidate on the promotion
// square, places the next one and advances Umwandlungsstufe.
void promotionTick(Stellung& s);

// What a target click did; see targetClick.
struct TargetResult {
  bool moved = false;
  bool weissMoved = false;        // colour of the piece that moved
  bool promotionStarted = false;  // the first candidate (a queen) stands on the square
  bool ownKingAttacked = false;   // the move is recorded but must be taken back
  bool enPassant = false;         // the move took en passant
  // The judge's verdict (KoenigBedroht stays with the caller, who takes the
  // move back) and the move entry ("B E2 - E4", "D D1 x D7+"): what the
  // status line and the move list show.
  Urteil verdict = Urteil::Keins;
  std::string entry;
};

// The target click of the move input on (VonX, VonY) -> (nx, ny): finds the
// mover, judges (unless !zugpruefen), moves, captures, castles, starts a
// promotion, shows the verdict and the move entry in Label1/Label2 (and
// Zugurteil), adds the entry to the mover's list, announces check and
// passes the turn unless the own king is left attacked (then the caller takes
// the move back). Leaves VonX..NachY set and does no final step. A completed
// move is added to the history and Stand is judged anew; once Stand says the
// game is over, nothing moves (with move checking on).
TargetResult targetClick(GameState& s, int nx, int ny, bool zugpruefen);

// targetClick without judging the state after the move (Stand stays as it
// was, the history grows): for replaying a record whose state is judged once
// at its end.
TargetResult targetClickUnjudged(GameState& s, int nx, int ny, bool zugpruefen);

// Would the click pair from -> to be accepted (a piece moves and the own
// king is not left attacked, the game is not over)? Tried on a copy; s is not
// changed.
bool wouldAccept(const Stellung& s, Square from, Square to, bool zugpruefen = true);

// Every from/to pair the judge accepts for the side to move, tried on copies,
// sorted by from then to. A promotion is one pair; castling is the king's move.
std::vector<Move> acceptedMoves(const Stellung& s, bool zugpruefen = true);

// --- the end of the game ---------------------------------------------------
// What follows ignores whether the game is over already.

// The side to move has a move the judge accepts (with move checking on).
bool hatZug(const Stellung& s);
// The king of the side to move is attacked.
bool imSchach(const Stellung& s);
// Castling rights, bits as in Stellungsbild: a right holds while king and
// rook stand on their home squares and neither square was ever left or entered.
std::uint8_t rochaderechte(const Stellung& s);
// The column of the pawn the side to move can take en passant right now
// (legally), 0 when there is none.
int enPassantLinie(const Stellung& s);
Stellungsbild stellungsbild(const Stellung& s);
// King against king, king and one minor piece against king, or kings and
// bishops only with every bishop on squares of one colour.
bool ungenuegendesMaterial(const Stellung& s);
// The state of the game: the position judged with the history of positions.
// targetClick keeps GameState::Stand up to date with it.
Partiestand partiestand(const GameState& s);

// Why the target click from -> to would be refused on s (abKeine when it
// would be accepted). Judged on a copy; s is not changed.
Ablehnung ablehnungsgrund(const Stellung& s, Square from, Square to, bool zugpruefen = true);

}  // namespace pp::game
