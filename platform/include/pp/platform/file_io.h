#pragma once
// Whole-file reads and writes: the game files and the settings file.
//
// A write puts a temporary file in the target's folder and renames it into
// place, so a reader sees either the old or the new content, never a
// half-written one, and a process killed during a write leaves the old file
// intact.

#include <cstddef>
#include <string>
#include <string_view>

#include "pp/platform/file_time.h"

namespace pp {

struct FileResult {
  bool ok = false;     // read in full / written in full
  std::string bytes;   // a read's bytes; empty on failure
  FileStamp stamp;     // of the file actually read or written (taken from its descriptor)
  std::string error;   // why it failed, UTF-8, for messages
};

// Reads a regular file of at most maxBytes; anything else fails with a reason.
FileResult readWholeFile(const std::string& path, std::size_t maxBytes);

struct WriteOptions {
  // Mode of a file that does not exist yet, less the umask; an existing
  // file keeps its own (a shared file stays readable for the other player).
  unsigned newFileMode = 0666;
};

// Replaces path's content with bytes; follows a symbolic link to its target.
// On failure the old file is untouched, no temporary file is left behind and
// error says why.
FileResult writeFileAtomic(const std::string& path, std::string_view bytes, const WriteOptions& options = {});

}  // namespace pp
