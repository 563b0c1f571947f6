#pragma once
// Base64 of RFC 2045 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", "=" padding), in
// the two shapes the mail wire uses: one unbroken text (AUTH payloads) and
// attachment lines of 60 characters, each the encoding of 45 input bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pp::net {

// Bytes of input per attachment line, and the characters they give.
inline constexpr std::size_t kBase64LineBytes = 45;
inline constexpr std::size_t kBase64LineChars = 60;

// The whole input as one line without breaks.
std::string base64Encode(std::string_view bytes);
// Appends the encoding of `bytes` to `out` (no line breaks).
void base64EncodeAppend(std::string_view bytes, std::string& out);

// The input cut into attachment lines: every line but the last holds 60
// characters; an input whose length is a multiple of 45 ends with a full
// line; an empty input gives one empty line.
std::vector<std::string> base64Lines(std::string_view bytes);

// Decodes groups of four characters; a "=" ends the group it stands in, and
// one before two characters of a group have come carries no byte.
// Characters outside the alphabet (line breaks, blanks, codes of 128 and
// above, anything a careless peer adds) are skipped, as RFC 2045 asks; a
// trailing incomplete group yields the whole bytes it holds.
std::string base64Decode(std::string_view text);

// The same decoding in pieces (the lines of a mail body): a group a piece
// leaves incomplete goes on in the next one.
class Base64Decoder {
 public:
  // Room needed in `out` for a piece of this length.
  static constexpr std::size_t room(std::size_t pieceLen) { return pieceLen / 4 * 3 + 3; }
  // Decodes a piece into out; returns the bytes written.
  std::size_t decode(std::string_view piece, char* out);
  // Ends the text: the whole bytes of an incomplete group (at most two).
  std::size_t finish(char* out);
  void reset() { bits_ = 0, have_ = 0; }

 private:
  unsigned bits_ = 0;
  int have_ = 0;  // characters of the current group
};

}  // namespace pp::net
