#include "pp/files/text.h"

namespace pp::files {

std::vector<std::string> splitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;  // characters seen since the last line end
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
      ++i;
      continue;
    }
    open = true;
    if (cur.size() < kMaxLineLength) cur += c;
    ++i;
  }
  if (open) lines.push_back(std::move(cur));
  return lines;
}

}  // namespace pp::files
