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

// Decodes groups of four characters; a "=" in the third or fourth place ends
// that group's output early. Characters outside the alphabet (line breaks,
// blanks, anything a careless peer adds) are skipped; a trailing incomplete
// group yields the whole bytes it holds.
std::string base64Decode(std::string_view text);

}  // namespace pp::net
