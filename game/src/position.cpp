// Making a move on the compact position, and the position as a FEN line.
#include <cctype>
#include <charconv>

#include "bitboards.h"
#include "pp/game/position.h"

namespace pp::game {

using namespace bb;

namespace {

constexpr int kEmpty = 0;
int pieceCode(Art a, bool weiss) { return 1 + static_cast<int>(a) + (weiss ? 0 : 8); }
Art artOf(int piece) { return static_cast<Art>((piece & 7) - 1); }

// The rights a move keeps when it leaves or enters a square.
constexpr std::array<std::uint8_t, 64> makeRightsKept() {
  std::array<std::uint8_t, 64> k{};
  for (auto& v : k) v = 15;
  k[4] = static_cast<std::uint8_t>(15 & ~(kWeissKurz | kWeissLang));
  k[7] = static_cast<std::uint8_t>(15 & ~kWeissKurz);
  k[0] = static_cast<std::uint8_t>(15 & ~kWeissLang);
  k[60] = static_cast<std::uint8_t>(15 & ~(kSchwarzKurz | kSchwarzLang));
  k[63] = static_cast<std::uint8_t>(15 & ~kSchwarzKurz);
  k[56] = static_cast<std::uint8_t>(15 & ~kSchwarzLang);
  return k;
}
constexpr std::array<std::uint8_t, 64> kRightsKept = makeRightsKept();

constexpr char kFenLetters[] = "PBNRQK";  // in Art order

}  // namespace

Position::Position() { hash_ = kKeys.castling[0]; }

void Position::put(int sq, int piece) {
  board_[static_cast<std::size_t>(sq)] = static_cast<std::uint8_t>(piece);
  kinds_[static_cast<std::size_t>((piece & 7) - 1)] |= bit(sq);
  colours_[piece & 8 ? 1 : 0] |= bit(sq);
  hash_ ^= kKeys.piece[static_cast<std::size_t>(piece)][static_cast<std::size_t>(sq)];
}

void Position::remove(int sq) {
  const int piece = board_[static_cast<std::size_t>(sq)];
  board_[static_cast<std::size_t>(sq)] = kEmpty;
  kinds_[static_cast<std::size_t>((piece & 7) - 1)] &= ~bit(sq);
  colours_[piece & 8 ? 1 : 0] &= ~bit(sq);
  hash_ ^= kKeys.piece[static_cast<std::size_t>(piece)][static_cast<std::size_t>(sq)];
}

Position Position::start() {
  return *fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

std::optional<Position::Piece> Position::at(int sq) const {
  if (sq < 0 || sq > 63) return std::nullopt;
  const int p = board_[static_cast<std::size_t>(sq)];
  if (p == kEmpty) return std::nullopt;
  return Piece{artOf(p), (p & 8) == 0};
}
std::optional<Position::Piece> Position::at(Square s) const {
  if (!onBoard(s)) return std::nullopt;
  return at(squareIndex(s));
}

std::optional<Position> Position::fromFen(std::string_view fen) {
  std::vector<std::string_view> f;
  for (std::size_t i = 0; i < fen.size();) {
    while (i < fen.size() && fen[i] == ' ') ++i;
    std::size_t e = i;
    while (e < fen.size() && fen[e] != ' ') ++e;
    if (e > i) f.push_back(fen.substr(i, e - i));
    i = e;
  }
  if (f.empty()) return std::nullopt;
  Position p;
  int x = 0, y = 7;
  for (char c : f[0]) {
    if (c == '/') {
      if (x != 8 || y == 0) return std::nullopt;
      x = 0;
      --y;
    } else if (c >= '1' && c <= '8') {
      x += c - '0';
      if (x > 8) return std::nullopt;
    } else {
      const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const char* l = std::char_traits<char>::find(kFenLetters, 6, up);
      if (!l || x > 7) return std::nullopt;
      const Art a = static_cast<Art>(l - kFenLetters);
      if (a == Art::Bauer && (y == 0 || y == 7)) return std::nullopt;
      p.put(y * 8 + x, pieceCode(a, c == up));
      ++x;
    }
  }
  if (x != 8 || y != 0) return std::nullopt;
  if (std::popcount(p.pieces(Art::Koenig, true)) != 1 || std::popcount(p.pieces(Art::Koenig, false)) != 1)
    return std::nullopt;
  if (f.size() > 1) {
    if (f[1] == "b")
      p.side_ = 1;
    else if (f[1] != "w")
      return std::nullopt;
  }
  if (p.side_) p.hash_ ^= kKeys.blackToMove;
  std::uint8_t rights = 0;
  if (f.size() > 2 && f[2] != "-") {
    for (char c : f[2]) {
      switch (c) {
        case 'K': rights |= kWeissKurz; break;
        case 'Q': rights |= kWeissLang; break;
        case 'k': rights |= kSchwarzKurz; break;
        case 'q': rights |= kSchwarzLang; break;
        default: return std::nullopt;
      }
    }
  }
  auto stands = [&](int sq, Art a, bool w) { return p.board_[static_cast<std::size_t>(sq)] == pieceCode(a, w); };
  if (!stands(4, Art::Koenig, true)) rights &= static_cast<std::uint8_t>(~(kWeissKurz | kWeissLang));
  if (!stands(7, Art::Turm, true)) rights &= static_cast<std::uint8_t>(~kWeissKurz);
  if (!stands(0, Art::Turm, true)) rights &= static_cast<std::uint8_t>(~kWeissLang);
  if (!stands(60, Art::Koenig, false)) rights &= static_cast<std::uint8_t>(~(kSchwarzKurz | kSchwarzLang));
  if (!stands(63, Art::Turm, false)) rights &= static_cast<std::uint8_t>(~kSchwarzKurz);
  if (!stands(56, Art::Turm, false)) rights &= static_cast<std::uint8_t>(~kSchwarzLang);
  p.castling_ = rights;
  p.hash_ ^= kKeys.castling[0] ^ kKeys.castling[rights];
  if (f.size() > 3 && f[3] != "-") {
    const std::string_view e = f[3];
    if (e.size() != 2 || e[0] < 'a' || e[0] > 'h' || e[1] != (p.side_ == 0 ? '6' : '3')) return std::nullopt;
    const int sq = (e[1] - '1') * 8 + (e[0] - 'a');
    // Only a pawn that has just made its double step can be taken.
    const int pawnSq = p.side_ == 0 ? sq - 8 : sq + 8;
    const int from = p.side_ == 0 ? sq + 8 : sq - 8;
    if (stands(pawnSq, Art::Bauer, p.side_ != 0) && !p.at(sq) && !p.at(from)) p.ep_ = static_cast<std::int8_t>(sq);
  }
  auto number = [](std::string_view t, int& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc{} && r.ptr == t.data() + t.size() && v >= 0;
  };
  if (f.size() > 4 && !number(f[4], p.halfmoves_)) return std::nullopt;
  if (f.size() > 5 && (!number(f[5], p.fullmove_) || p.fullmove_ < 1)) return std::nullopt;
  // The side not to move may not be in check.
  Position t = p;
  t.side_ ^= 1;
  if (t.inCheck()) return std::nullopt;
  return p;
}

std::string Position::fen() const {
  std::string t;
  for (int y = 7; y >= 0; --y) {
    int gap = 0;
    for (int x = 0; x < 8; ++x) {
      const int pc = board_[static_cast<std::size_t>(y * 8 + x)];
      if (pc == kEmpty) {
        ++gap;
        continue;
      }
      if (gap) t += static_cast<char>('0' + gap);
      gap = 0;
      const char l = kFenLetters[(pc & 7) - 1];
      t += pc & 8 ? static_cast<char>(std::tolower(static_cast<unsigned char>(l))) : l;
    }
    if (gap) t += static_cast<char>('0' + gap);
    if (y) t += '/';
  }
  t += side_ == 0 ? " w " : " b ";
  if (castling_ == 0) t += '-';
  if (castling_ & kWeissKurz) t += 'K';
  if (castling_ & kWeissLang) t += 'Q';
  if (castling_ & kSchwarzKurz) t += 'k';
  if (castling_ & kSchwarzLang) t += 'q';
  t += ' ';
  if (ep_ < 0) {
    t += '-';
  } else {
    t += static_cast<char>('a' + ep_ % 8);
    t += static_cast<char>('1' + ep_ / 8);
  }
  t += ' ' + std::to_string(halfmoves_) + ' ' + std::to_string(fullmove_);
  return t;
}

bool Position::isCapture(Code c) const { return board_[static_cast<std::size_t>(toOf(c))] != kEmpty || isEnPassant(c); }

bool Position::isEnPassant(Code c) const {
  return toOf(c) == ep_ && (board_[static_cast<std::size_t>(fromOf(c))] & 7) == 1 + static_cast<int>(Art::Bauer);
}

bool Position::isCastling(Code c) const {
  const int from = fromOf(c), to = toOf(c);
  return (board_[static_cast<std::size_t>(from)] & 7) == 1 + static_cast<int>(Art::Koenig) &&
         (to - from == 2 || from - to == 2);
}

void Position::make(Code c) {
  const int from = fromOf(c), to = toOf(c), promo = promoOf(c);
  const int piece = board_[static_cast<std::size_t>(from)];
  const int kind = (piece & 7) - 1;
  const bool pawn = kind == static_cast<int>(Art::Bauer);
  ++halfmoves_;
  if (pawn) halfmoves_ = 0;
  if (board_[static_cast<std::size_t>(to)] != kEmpty) {
    remove(to);
    halfmoves_ = 0;
  } else if (pawn && to == ep_) {
    remove(side_ == 0 ? to - 8 : to + 8);
  }
  remove(from);
  put(to, promo ? (promo | (piece & 8)) : piece);
  if (kind == static_cast<int>(Art::Koenig) && (to - from == 2 || from - to == 2)) {
    const int rookFrom = to > from ? from + 3 : from - 4, rookTo = to > from ? from + 1 : from - 1;
    const int rook = board_[static_cast<std::size_t>(rookFrom)];
    remove(rookFrom);
    put(rookTo, rook);
  }
  const std::uint8_t rights = castling_ & kRightsKept[static_cast<std::size_t>(from)] &
                              kRightsKept[static_cast<std::size_t>(to)];
  hash_ ^= kKeys.castling[castling_] ^ kKeys.castling[rights];
  castling_ = rights;
  ep_ = pawn && (to - from == 16 || from - to == 16) ? static_cast<std::int8_t>((from + to) / 2) : -1;
  if (side_ == 1) ++fullmove_;
  side_ ^= 1;
  hash_ ^= kKeys.blackToMove;
}

Move Position::move(Code c) const {
  Move m{squareOf(fromOf(c)), squareOf(toOf(c))};
  if (promoOf(c)) m.promotion = static_cast<Art>(promoOf(c) - 1);
  return m;
}

std::optional<Position::Code> Position::legal(Move m) const {
  if (!onBoard(m.from) || !onBoard(m.to)) return std::nullopt;
  const Code wanted = code(squareIndex(m.from), squareIndex(m.to), m.promotes() ? 1 + static_cast<int>(m.promotion) : 0);
  MoveList l;
  legalMoves(l);
  for (Code c : l)
    if (c == wanted) return c;
  return std::nullopt;
}

int Position::enPassantColumn() const {
  if (ep_ < 0) return 0;
  const Set takers = pawnAttacks(side_ ^ 1, ep_) & pieces(Art::Bauer, side_ == 0);
  for (Set s = takers; s;) {
    const int from = popFirst(s);
    Position t = *this;
    t.make(code(from, ep_));
    t.side_ ^= 1;
    if (!t.inCheck()) return ep_ % 8 + 1;
  }
  return 0;
}

std::uint64_t Position::repetitionKey() const {
  const int col = enPassantColumn();
  return col ? hash_ ^ kKeys.epColumn[static_cast<std::size_t>(col - 1)] : hash_;
}

}  // namespace pp::game
