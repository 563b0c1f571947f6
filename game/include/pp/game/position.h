#pragma once
// A compact chess position: a board of 64 squares beside one bit set per
// kind and colour, the side to move, castling rights, the en-passant square
// and the half-move clock. Copies are cheap (a few hundred bytes, no heap),
// so a move is tried by making it on a copy. The legal-move generator knows
// pins and checks up front and never tries a move to throw it away.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/game/move.h"
#include "pp/game/pieces.h"

namespace pp::game {

// Square numbers 0..63: (y - 1) * 8 + (x - 1), A1 = 0, H8 = 63.
inline constexpr int squareIndex(Square s) { return (s.y - 1) * 8 + (s.x - 1); }
inline constexpr Square squareOf(int i) { return {i % 8 + 1, i / 8 + 1}; }
inline constexpr bool onBoard(Square s) { return s.x >= 1 && s.x <= 8 && s.y >= 1 && s.y <= 8; }

// Castling right bits, as Stellungsbild keeps them.
inline constexpr std::uint8_t kWeissKurz = 1, kWeissLang = 2, kSchwarzKurz = 4, kSchwarzLang = 8;

class Position {
 public:
  // A move inside the generator: from in bits 0-5, to in 6-11, the promotion
  // kind in 12-14 (0 none, else 1 + Art).
  using Code = std::uint16_t;
  struct MoveList {
    std::array<Code, 256> codes;
    int size = 0;
    void push(Code c) { codes[static_cast<std::size_t>(size++)] = c; }
    const Code* begin() const { return codes.data(); }
    const Code* end() const { return codes.data() + size; }
  };
  static constexpr Code code(int from, int to, int promo = 0) {
    return static_cast<Code>(from | to << 6 | promo << 12);
  }
  static constexpr int fromOf(Code c) { return c & 63; }
  static constexpr int toOf(Code c) { return c >> 6 & 63; }
  static constexpr int promoOf(Code c) { return c >> 12 & 7; }

  // The empty board, White to move.
  Position();
  static Position start();
  // Placement, side, castling, en passant, half-move clock and move number;
  // the last four may be missing. A castling right whose king or rook is not
  // on its home square is dropped. nullopt for a line that is no position
  // (wrong placement, not one king a side, a pawn on the first or last row).
  static std::optional<Position> fromFen(std::string_view fen);
  std::string fen() const;

  // The piece on a square: its kind and colour, or nullopt when empty.
  struct Piece {
    Art art;
    bool weiss;
  };
  std::optional<Piece> at(Square s) const;
  std::optional<Piece> at(int sq) const;

  bool whiteToMove() const { return side_ == 0; }
  std::uint8_t castling() const { return castling_; }
  // The square a pawn passed over with a double step on the last move, -1 when
  // the last move was none.
  int enPassantSquare() const { return ep_; }
  int halfmoves() const { return halfmoves_; }
  int fullmove() const { return fullmove_; }
  void setHalfmoves(int n) { halfmoves_ = n; }

  // The key of the pieces, side to move and castling rights; the en-passant
  // square is left to repetitionKey, which counts it only when it can be used.
  std::uint64_t hash() const { return hash_; }
  // The position as the Laws compare positions for a repetition.
  std::uint64_t repetitionKey() const;
  // The column (1..8) of a pawn the side to move can legally take en passant, 0 none.
  int enPassantColumn() const;

  bool inCheck() const;
  // Is square sq attacked by a piece of the side weiss (true: White)?
  bool attackedBy(int sq, bool weiss) const;
  void legalMoves(MoveList& out) const;
  bool hasLegalMove() const;
  // The legal moves as values, sorted (from, then to, then the promotion).
  std::vector<Move> legalMoveList() const;

  // The code of a legal move, or nullopt. A pawn move to the last row needs
  // its promotion piece.
  std::optional<Code> legal(Move m) const;
  Move move(Code c) const;

  // Makes a legal move.
  void make(Code c);
  bool isCapture(Code c) const;
  bool isEnPassant(Code c) const;
  bool isCastling(Code c) const;

  // The number of move paths of the given depth (leaves counted at depth 1).
  std::uint64_t perft(int depth) const;

  std::uint64_t pieces(Art a, bool weiss) const { return kinds_[static_cast<int>(a)] & colours_[weiss ? 0 : 1]; }
  std::uint64_t occupied() const { return colours_[0] | colours_[1]; }
  std::uint64_t colour(bool weiss) const { return colours_[weiss ? 0 : 1]; }
  int kingSquare(bool weiss) const;

  friend bool operator==(const Position& a, const Position& b) {
    return a.board_ == b.board_ && a.side_ == b.side_ && a.castling_ == b.castling_ && a.ep_ == b.ep_ &&
           a.halfmoves_ == b.halfmoves_;
  }

 private:
  void put(int sq, int piece);
  void remove(int sq);
  std::uint64_t attackersTo(int sq, std::uint64_t occ) const;  // of the side not to move
  template <class Sink>
  void generate(Sink& sink) const;

  // 0 empty, else 1 + Art, plus 8 for Black.
  std::array<std::uint8_t, 64> board_{};
  std::array<std::uint64_t, 6> kinds_{};
  std::array<std::uint64_t, 2> colours_{};
  std::uint64_t hash_ = 0;
  std::uint8_t side_ = 0;  // 0 White, 1 Black
  std::uint8_t castling_ = 0;
  std::int8_t ep_ = -1;
  int halfmoves_ = 0;
  int fullmove_ = 1;
};

}  // namespace pp::game
