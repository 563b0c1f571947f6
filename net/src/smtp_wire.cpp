// The SMTP wire pieces usable on their own: reply codes, the Date line and
// the boundary, one-line values, stuffed message lines, AUTH payloads and
// the text encoding.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "pp/net/base64.h"
#include "pp/net/md5.h"
#include "pp/net/SmtpProt.h"
#include "pp/platform/cp1252.h"
#include "ascii_text.h"

namespace pp::net {

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLatin1Family(std::string_view charset) {
  const std::string cs = ascii::lower(ascii::trimmed(charset));
  return cs == "iso-8859-1" || cs == "iso8859-1" || cs == "iso_8859-1" || cs == "latin1" || cs == "latin-1" ||
         cs == "l1" || cs == "windows-1252" || cs == "cp1252";
}

}  // namespace

SmtpReplyCode SmtpParseReplyCode(std::string_view line) {
  SmtpReplyCode r;
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  const std::size_t start = i;
  long v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    if (v < 100000) v = v * 10 + (line[i] - '0');
    ++i;
  }
  if (i == start) return r;  // no digits: no reply code at all
  r.code = static_cast<int>(v);
  r.valid = v >= 1 && v <= 999;
  r.continuation = i < line.size() && line[i] == '-';
  return r;
}

std::string SmtpDateText(const std::tm& local, std::optional<long> utcOffsetSeconds) {
  const int wday = (local.tm_wday % 7 + 7) % 7;
  const int mon = (local.tm_mon % 12 + 12) % 12;
  char sign = '-';
  long off = 0;
  if (utcOffsetSeconds) {
    off = *utcOffsetSeconds;
    if (off > 0) sign = '+';
    if (off < 0) off = -off;
  }
  const long hh = off / 3600, mm = off % 3600 / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDayNames[wday], local.tm_mday,
                kMonthNames[mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, hh % 100,
                mm);
  return buf;
}

std::string SmtpDateText(std::time_t when) {
  std::tm tm{};
  if (!localtime_r(&when, &tm)) {
    gmtime_r(&when, &tm);
    return SmtpDateText(tm, std::nullopt);
  }
  return SmtpDateText(tm, tm.tm_gmtoff);
}

std::string SmtpMultipartBoundary(const std::tm& local) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "= Multipart Boundary %02d%02d%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
                (local.tm_year + 1900) % 100, local.tm_hour, local.tm_min);
  return buf;
}

std::string SmtpMultipartBoundary(std::time_t when) {
  std::tm tm{};
  if (!localtime_r(&when, &tm)) gmtime_r(&when, &tm);
  return SmtpMultipartBoundary(tm);
}

std::string SmtpOneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool inBreak = false;
  for (char c : value) {
    if (c == '\r' || c == '\n') {
      if (!inBreak) out += ' ';
      inBreak = true;
      continue;
    }
    inBreak = false;
    out += c;
  }
  return out;
}

std::string SmtpPathArgument(std::string_view name) {
  std::string t = ascii::trimmed(SmtpOneLine(name));
  if (t.find('<') != std::string::npos && t.find('>') != std::string::npos) return t;
  return "<" + t + ">";
}

std::string SmtpDataLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 3);
  std::size_t at = 0;
  for (;;) {
    std::size_t brk = line.find_first_of("\r\n", at);
    const std::string_view piece = line.substr(at, brk == std::string_view::npos ? std::string_view::npos : brk - at);
    if (!piece.empty() && piece.front() == '.') out += '.';
    out.append(piece);
    out += "\r\n";
    if (brk == std::string_view::npos) break;
    // CR LF, a lone CR and a lone LF each end one line.
    if (line[brk] == '\r' && brk + 1 < line.size() && line[brk + 1] == '\n') ++brk;
    at = brk + 1;
    if (at >= line.size()) break;
  }
  return out;
}

std::string SmtpAuthPlainPayload(std::string_view username, std::string_view password) {
  std::string raw;
  raw.append(username);
  raw += '\0';
  raw.append(username);
  raw += '\0';
  raw.append(password);
  return base64Encode(raw);
}

std::string SmtpCramMd5Answer(std::string_view challengeBase64, std::string_view username,
                              std::string_view password) {
  const std::string challenge = base64Decode(challengeBase64);
  std::string answer(username);
  answer += ' ';
  answer += toHex(hmacMd5(password, challenge));
  return base64Encode(answer);
}

std::string SmtpEncodeText(std::string_view utf8, std::string_view charset) {
  if (isAscii(utf8) || !isLatin1Family(charset)) return std::string(utf8);
  return utf8ToCp1252(utf8);
}

}  // namespace pp::net
