#pragma once
// Plain text helpers: lines of a text file, trimming.

#include <string>
#include <string_view>
#include <vector>

namespace pp {

// A line ends at CR LF, a bare LF or a bare CR; a last line without an end
// still counts, an empty text has no lines. The ends are not kept.
std::vector<std::string> textLines(std::string_view text);

// Without leading and trailing blanks and control characters.
std::string trimmed(std::string_view s);

// A-Z as a-z; every other byte (UTF-8 included) as it is.
std::string asciiLower(std::string_view s);

// The length of a control character at text[i]: 1 for C0 and DEL, 2 for a
// C1 control as UTF-8 (U+0080 to U+009F), 0 for anything else. Text from
// outside must not steer a terminal or break a line with them.
std::size_t controlAt(std::string_view text, std::size_t i);

// Text from outside (a received file, a server's reply) for a terminal:
// each control character that controlAt finds shown as "\x1b" (C0, DEL) or
// "\u009b" (C1), so the text cannot retitle or clear the terminal.
std::string escapedControls(std::string_view utf8);

// The text with each character `at` finds replaced by `with`; at(text, i)
// gives the length in bytes of one at i, 0 where there is none.
template <class At>
std::string replaceWhere(std::string_view text, At at, char with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t n = at(text, i)) {
      out += with;
      i += n - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace pp
