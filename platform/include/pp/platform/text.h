#pragma once
// Plain text helpers: lines of a text file, trimming, ASCII case, hex and
// decimal digits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

// A line ends at CR LF, a bare LF or a bare CR; a last line without an end
// still counts, an empty text has no lines. The ends are not kept.
std::vector<std::string> textLines(std::string_view text);

// Without leading and trailing blanks and control characters.
std::string trimmed(std::string_view s);
std::string_view trimmedView(std::string_view s);

// A-Z as a-z (a-z as A-Z); every other byte (UTF-8 included) as it is.
// Protocol words, header names and tokens are ASCII.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

// 0-15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for any other character.
int hexDigitValue(char c);

// The byte as two hex digits, "0f" (upper: "0F"), at the end of out.
void appendHexByte(std::string& out, unsigned char byte, bool upper = false);

// Reads the decimal digits at s[pos]; pos ends after the last of them. The
// value stops growing at `cap`, so a long run of digits cannot wrap it.
// Returns how many digits there were (0: none, value 0).
std::size_t readDigits(std::string_view s, std::size_t& pos, std::uint64_t& value,
                       std::uint64_t cap = UINT64_MAX);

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
