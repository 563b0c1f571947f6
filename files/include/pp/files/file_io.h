#pragma once
// Whole-file reads and writes of the game file.
//
// A save writes a temporary file in the target's folder and renames it into
// place, so a reader on the shared folder sees either the old or the new game,
// never a half-written one, and a process killed during a save leaves the old
// file intact.

#include <cstddef>
#include <string>
#include <string_view>

#include "pp/platform/file_time.h"

namespace pp::files {

// Larger files are not game files; reading one fails. A real game stays far
// below (20000 half-moves take about 220 KiB), while replaying a file of many
// megabytes of moves would hold the program for minutes: every replayed move
// goes in at the front of its move list.
inline constexpr std::size_t kMaxFileSize = 256u << 10;

struct ReadResult {
  bool ok = false;      // opened and read in full
  std::string bytes;    // the file's bytes
  FileStamp stamp;      // stamp of the file actually read (taken from its descriptor)
  std::string error;    // why it failed, UTF-8, for messages
};
ReadResult readWholeFile(const std::string& path);

// Replaces path's content with bytes. Keeps the mode of an existing file
// (a shared file stays readable for the other player); follows a symbolic
// link to its target. On failure the old file is untouched, no temporary file
// is left behind and error says why. written receives the stamp of the new
// file (a rename keeps it).
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     FileStamp* written = nullptr);

}  // namespace pp::files
