#include "pp/files/clock_text.h"
#include "pp/platform/text.h"

#include <cstdio>

namespace pp::files {

std::optional<int> parseClockText(std::string_view t) {
  std::size_t i = 0, n = t.size();
  while (i < n && t[i] == ' ') ++i;
  while (n > i && t[n - 1] == ' ') --n;
  int fields[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    std::uint64_t v = 0;
    const std::size_t digits = readDigits(t.substr(0, n), i, v, 99);
    if (digits == 0 || digits > 2) return std::nullopt;
    fields[count++] = static_cast<int>(v);
    if (i == n) break;
    if (t[i] != ':' || count == 3) return std::nullopt;
    ++i;
  }
  if (count < 2) return std::nullopt;
  if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

std::string formatClockText(long long seconds) {
  long long s = seconds % 86400;
  if (s < 0) s += 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
  return buf;
}

std::optional<std::string> clockPlusOneSecond(std::string_view text) {
  auto s = parseClockText(text);
  if (!s) return std::nullopt;
  return formatClockText(*s + 1);
}

std::string clockConversionError(std::string_view text) {
  return "'" + std::string(text) + "' ist keine gültige Datums- und Uhrzeitangabe";
}

}  // namespace pp::files
