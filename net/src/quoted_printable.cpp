#include "pp/net/quoted_printable.h"

namespace pp::net {

namespace {

// Trailing blanks held over from one piece to the next are bounded: past
// this, the line cannot end in them soon enough to matter, and they are
// handed out as text.
constexpr std::size_t kMaxHeld = 64u << 10;

bool isQpBlank(char c) { return c == ' ' || c == '\t'; }

unsigned escapeDigit(char c) {
  const int v = hexDigitValue(c);
  return v >= 0 ? static_cast<unsigned>(v) : (static_cast<unsigned char>(c) & 15u) + 9u;
}

// Decodes t[from, end); returns where it stopped: at end, or at an "="
// whose two characters reach past index `last`.
std::size_t decodeSpan(std::string_view t, std::size_t from, std::size_t end, std::size_t last, char*& o) {
  std::size_t i = from;
  while (i < end) {
    const char c = t[i];
    if (c != '=') {
      *o++ = c;
      ++i;
      continue;
    }
    if (i + 2 > last) return i;
    *o++ = static_cast<char>((escapeDigit(t[i + 1]) << 4) + escapeDigit(t[i + 2]));
    i += 3;
  }
  return end;
}

}  // namespace

std::size_t QuotedPrintableDecoder::decode(std::string_view piece, bool lineEnds, char* out, bool* lineBreak) {
  std::string joined;
  std::string_view t = piece;
  if (!held_.empty()) {
    joined = held_ + std::string(piece);
    held_.clear();
    t = joined;
  }
  char* o = out;
  std::size_t n = t.size();
  while (n > 0 && isQpBlank(t[n - 1])) --n;
  if (lineEnds) {
    // Every "=" is settled now: two characters, one, or none (a soft break).
    std::size_t i = n == 0 ? 0 : decodeSpan(t, 0, n, n - 1, o);
    bool soft = false;
    if (i < n) {
      if (i + 1 < n) {
        *o++ = static_cast<char>(escapeDigit(t[i + 1]));
      } else {
        soft = true;
      }
    }
    if (!soft) {
      *o++ = '\r';
      *o++ = '\n';
    }
    if (lineBreak) *lineBreak = !soft;
    return static_cast<std::size_t>(o - out);
  }
  if (lineBreak) *lineBreak = false;
  // The line goes on: trailing blanks may still be trailing, and an "="
  // whose characters reach into them is not settled either.
  std::size_t stop = n == 0 ? 0 : decodeSpan(t, 0, n, n - 1, o);
  if (t.size() - stop > kMaxHeld) stop = decodeSpan(t, stop, t.size(), t.size() - 1, o);
  held_.assign(t.substr(stop));
  return static_cast<std::size_t>(o - out);
}

std::string decodeQEncoding(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '_') {
      out += ' ';
    } else if (c != '=') {
      out += c;
    } else if (i + 2 < data.size()) {
      out += static_cast<char>((escapeDigit(data[i + 1]) << 4) + escapeDigit(data[i + 2]));
      i += 2;
    } else if (i + 1 < data.size()) {
      out += static_cast<char>(escapeDigit(data[i + 1]));
      ++i;
    }
  }
  return out;
}

}  // namespace pp::net
