#pragma once
// Quoted-printable (RFC 2045) and the Q encoding of encoded words
// (RFC 2047); the hex digits are read by pp::hexDigitValue.

#include <cstddef>
#include <string>
#include <string_view>

#include "pp/platform/text.h"

namespace pp::net {

// Decodes quoted-printable line by line. Blanks and TABs at the end of an
// encoded line were added on the way and are dropped; a line whose last
// character then is "=" is a soft break and gets no line break, every other
// line ends with CR LF. An "=" with two characters after it is the byte
// they spell; characters that are no hex digits count (code & 15) + 9, as
// mails have always been read here; "=" and one character at the line's end
// give that one digit.
//
// A line may come in pieces (lineEnds false until its last piece): what a
// piece's end leaves open (trailing blanks, an "=" the next piece completes)
// is held for the next piece.
class QuotedPrintableDecoder {
 public:
  // Room needed in `out` for one piece.
  std::size_t room(std::size_t pieceLen) const { return held_.size() + pieceLen + 2; }
  // Decodes a piece into out; returns the bytes written. When `lineBreak`
  // is given, it says whether a CR LF ended the decoded line.
  std::size_t decode(std::string_view piece, bool lineEnds, char* out, bool* lineBreak = nullptr);
  void reset() { held_.clear(); }

 private:
  std::string held_;
};

// The data of a "Q" encoded word: "_" is a blank, "=XX" as above.
std::string decodeQEncoding(std::string_view data);

}  // namespace pp::net
