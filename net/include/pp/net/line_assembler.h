#pragma once
// Splits the bytes a mail server sends into reply lines, for both clients.
// Only CR LF ends a line; a lone CR or LF stays inside it. The buffer holds
// `capacity` bytes; what a line longer than that gets is the overflow policy:
// - Pieces: it comes out in pieces of at most `capacity` bytes; a CR at the
//   end of a piece is held back so that a CR LF split by the cut is still
//   seen as a line end, and the line end that follows a cut exactly at the
//   end of a line yields no extra empty line.
// - Refuse: nothing more comes out and overflowed() says so, until reset().

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::net {

class LineAssembler {
 public:
  enum class Overflow { Pieces, Refuse };

  struct Piece {
    std::string text;
    bool startsLine = true;  // false: the rest of a line that was cut
    bool endsLine = true;    // false: the line goes on in the next piece
  };

  LineAssembler(std::size_t capacity, Overflow policy) : buf_(capacity), policy_(policy) {}

  // Where the next read goes and how much it may take (with Pieces, never 0
  // once the pending pieces have been taken with next()).
  char* writePtr() { return buf_.data() + fill_; }
  std::size_t room() const { return buf_.size() - fill_; }
  void commit(std::size_t n) { fill_ += n; }
  // Appends bytes as if received (room permitting); returns how many fit.
  std::size_t feed(std::string_view bytes);

  // The next complete line or forced piece, if there is one.
  std::optional<Piece> next();
  bool overflowed() const { return overflowed_; }
  void reset() {
    fill_ = 0;
    midLine_ = false;
    overflowed_ = false;
  }
  std::size_t pending() const { return fill_; }

 private:
  std::vector<char> buf_;
  Overflow policy_;
  std::size_t fill_ = 0;
  bool midLine_ = false;  // the last piece handed out was cut
  bool overflowed_ = false;
};

}  // namespace pp::net
