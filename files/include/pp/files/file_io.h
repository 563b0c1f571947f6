#pragma once
// The game file's reads and writes, on the platform's file layer.

#include <cstddef>
#include <string>
#include <string_view>

#include "pp/platform/file_io.h"

namespace pp::files {

// Larger files are not game files; reading one fails. A real game stays far
// below (20000 half-moves take about 220 KiB), while replaying a file of many
// megabytes of moves would hold the program for minutes: every replayed move
// goes in at the front of its move list.
inline constexpr std::size_t kMaxFileSize = 256u << 10;

using ReadResult = pp::FileResult;
inline ReadResult readWholeFile(const std::string& path) { return pp::readWholeFile(path, kMaxFileSize); }

// See pp::writeFileAtomic; written receives the stamp of the new file.
inline bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                            FileStamp* written = nullptr) {
  FileResult r = pp::writeFileAtomic(path, bytes);
  if (error) *error = r.error;
  if (written && r.ok) *written = r.stamp;
  return r.ok;
}

}  // namespace pp::files
