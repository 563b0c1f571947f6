#include "pp/net/line_assembler.h"

#include <algorithm>
#include <cstring>

namespace pp::net {

std::size_t LineAssembler::feed(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), room());
  std::memcpy(writePtr(), bytes.data(), n);
  commit(n);
  return n;
}

std::optional<LineAssembler::Piece> LineAssembler::next() {
  if (overflowed_) return std::nullopt;
  for (;;) {
    const std::size_t end = std::string_view(buf_.data(), fill_).find("\r\n");
    if (end != std::string_view::npos) {
      Piece piece{std::string(buf_.data(), end), !midLine_, true};
      std::memmove(buf_.data(), buf_.data() + end + 2, fill_ - end - 2);
      fill_ -= end + 2;
      const bool emptyTail = midLine_ && end == 0;
      midLine_ = false;
      // The line was cut exactly where it ended: its line end adds nothing.
      if (emptyTail) continue;
      return piece;
    }
    if (fill_ < buf_.size()) return std::nullopt;
    if (policy_ == Overflow::Refuse) {
      overflowed_ = true;
      return std::nullopt;
    }
    // A full buffer without a line end: hand out what is there as a piece,
    // keeping a trailing CR that may be the first half of the line end.
    std::size_t len = buf_.size();
    if (buf_[len - 1] == '\r') --len;
    Piece piece{std::string(buf_.data(), len), !midLine_, false};
    std::memmove(buf_.data(), buf_.data() + len, fill_ - len);
    fill_ -= len;
    midLine_ = true;
    return piece;
  }
}

}  // namespace pp::net
