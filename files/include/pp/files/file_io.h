#pragma once
// The game file's reads and writes, on the platform's file layer.

#include <cstddef>
#include <string>

#include "pp/platform/file_io.h"

namespace pp::files {

// Larger files are not game files; reading one fails. A real game stays far
// below (20000 half-moves take about 220 KiB), while replaying a file of many
// megabytes of moves would hold the program for minutes: every replayed move
// goes in at the front of its move list.
inline constexpr std::size_t kMaxFileSize = 256u << 10;

// A game file's read: the platform's bounded read with the limit above.
inline FileResult readWholeFile(const std::string& path) { return pp::readWholeFile(path, kMaxFileSize); }

}  // namespace pp::files
