#pragma once
// The line rules of the game file's reader; its bytes are Windows-1252
// (pp/platform/cp1252.h), the program's text UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/cp1252.h"

namespace pp::files {

// Longest line the reader keeps; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLineLength = 255;

// Splits file bytes into lines as the reader sees them: a line ends at CR LF,
// a bare LF or a bare CR; a byte 0x1A ends the file; a last line without an
// end still counts; each line keeps at most kMaxLineLength bytes.
std::vector<std::string> splitLines(std::string_view bytes);

}  // namespace pp::files
