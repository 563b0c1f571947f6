// The moves the window's judge accepts, tried pair by pair on copies.
#include "board_judge.h"

namespace pp::game {

using namespace lists;

bool wouldAccept(const Stellung& s, Square from, Square to, bool zugpruefen) {
  if (zugpruefen && s.Stand.vorbei()) return false;
  return tryMove(s, from, to, zugpruefen);
}

std::vector<Move> acceptedMoves(const Stellung& s, bool zugpruefen) {
  std::vector<Move> out;
  if (zugpruefen && s.Stand.vorbei()) return out;
  scanMoves(s, zugpruefen, [&](Move m) {
    out.push_back(m);
    return true;
  });
  return out;
}

}  // namespace pp::game
