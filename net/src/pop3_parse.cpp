// The POP3 reply parsers and the APOP digest.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "pp/net/md5.h"
#include "pp/platform/text.h"
#include "pp/net/Pop3Prot.h"

namespace pp::net {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpaceLike(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads decimal digits at pos (after blanks, tabs, CR and LF); saturates at
// the largest 32-bit value rather than wrapping into a negative size.
std::int32_t readNumber(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isSpaceLike(s[pos])) ++pos;
  std::uint64_t v = 0;
  readDigits(s, pos, v, std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(v);
}

std::size_t firstDigit(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !isDigit(s[i])) ++i;
  return i;
}

}  // namespace

Pop3TwoNumbers Pop3ParseTwoNumbers(std::string_view line) {
  std::size_t pos = firstDigit(line);
  if (pos >= line.size()) return {};
  Pop3TwoNumbers r;
  r.first = readNumber(line, pos);
  while (pos < line.size() && isDigit(line[pos])) ++pos;
  while (pos < line.size() && isSpaceLike(line[pos])) ++pos;
  if (pos >= line.size()) return {};
  r.second = readNumber(line, pos);
  return r;
}

Pop3NumberAndId Pop3ParseNumberAndId(std::string_view line) {
  Pop3NumberAndId r;
  std::size_t pos = firstDigit(line);
  if (pos >= line.size()) return r;
  r.number = readNumber(line, pos);
  while (pos < line.size() && isDigit(line[pos])) ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  while (pos < line.size() && line[pos] >= '!' && line[pos] <= '~') r.id += line[pos++];
  return r;
}

std::int32_t Pop3ParseFirstNumber(std::string_view line) {
  std::size_t pos = firstDigit(line);
  if (pos >= line.size()) return 0;
  return readNumber(line, pos);
}

// Over the whole of both, however long: a server computes it so.
std::string Pop3ApopDigest(std::string_view timestamp, std::string_view password) {
  std::string joined(timestamp);
  joined.append(password);
  return toHex(md5(joined));
}

std::string Pop3GreetingTimestamp(std::string_view greeting) {
  const auto open = greeting.find('<');
  if (open == std::string_view::npos) return {};
  const auto close = greeting.find('>', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(greeting.substr(open, close - open + 1));
}

}  // namespace pp::net
