#pragma once
// The game file's text: Windows-1252 bytes on disk, UTF-8 inside the program,
// and the line rules of the reader.

#include <string>
#include <string_view>
#include <vector>

namespace pp::files {

// Every byte maps to one code point; the five bytes Windows-1252 leaves
// undefined map to the C1 controls of the same value.
std::string cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte, and broken UTF-8, become "?".
std::string utf8ToCp1252(std::string_view text);

// Longest line the reader keeps; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLineLength = 255;

// Splits file bytes into lines as the reader sees them: a line ends at CR LF,
// a bare LF or a bare CR; a byte 0x1A ends the file; a last line without an
// end still counts; each line keeps at most kMaxLineLength bytes.
std::vector<std::string> splitLines(std::string_view bytes);

}  // namespace pp::files
