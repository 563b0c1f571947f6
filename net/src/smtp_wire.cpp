// The SMTP wire pieces usable on their own: reply codes, the Date line and
// the boundary, one-line values, stuffed message lines, AUTH payloads and
// the text encoding.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/base64.h"
#include "pp/net/mail_header.h"
#include "pp/net/md5.h"
#include "pp/net/SmtpProt.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/secret_memory.h"
#include "pp/platform/text.h"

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
  const std::string cs = asciiLower(trimmed(charset));
  return cs == "iso-8859-1" || cs == "iso8859-1" || cs == "iso_8859-1" || cs == "latin1" || cs == "latin-1" ||
         cs == "l1" || cs == "windows-1252" || cs == "cp1252";
}

}  // namespace

SmtpReplyCode SmtpParseReplyCode(std::string_view line) {
  SmtpReplyCode r;
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  std::uint64_t v = 0;
  if (readDigits(line, i, v, 100000) == 0) return r;  // no digits: no reply code at all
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
  // The address as the header reader reads it: a bracket inside a comment or
  // a quoted name belongs to the name.
  const std::string t = SmtpOneLine(name);
  if (const auto list = parseAddressList(t); list && !list->empty() && !list->front().address.empty())
    return "<" + list->front().address + ">";
  // No address list: the text itself, without what would end the path early.
  std::string bare;
  for (char c : t)
    if (c != ' ' && c != '\t' && c != '<' && c != '>') bare += c;
  return "<" + bare + ">";
}

namespace {

bool isQSafe(char c) {
  // What an encoded word may hold as itself in a phrase or a comment.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

// The label the bytes are declared with: text converted for the Latin-1
// family is Windows-1252, which only differs where it uses 0x80-0x9F.
std::string charsetLabel(std::string_view bytes, std::string_view charset) {
  if (!isLatin1Family(charset)) return trimmed(SmtpOneLine(charset));
  const bool cp1252 = std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 && u <= 0x9F;
  });
  return cp1252 ? "windows-1252" : trimmed(SmtpOneLine(charset));
}

bool isUtf8Charset(std::string_view charset) {
  const std::string cs = asciiLower(trimmed(charset));
  return cs == "utf-8" || cs == "utf8";
}

// One run of words as encoded words of at most 75 characters each, split
// between characters, never inside one.
std::string encodedWords(std::string_view utf8, std::string_view charset) {
  const std::string bytes = SmtpEncodeText(utf8, charset);
  const std::string label = charsetLabel(bytes, charset);
  const std::string head = "=?" + label + "?Q?";
  const std::size_t room = 75 - head.size() - 2;
  const bool utf8Bytes = isUtf8Charset(charset) || !isLatin1Family(charset);
  std::string out, word;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 1;
    if (utf8Bytes)
      while (i + len < bytes.size() && (static_cast<unsigned char>(bytes[i + len]) & 0xC0) == 0x80) ++len;
    std::string piece;
    for (std::size_t k = i; k < i + len; ++k) {
      const char c = bytes[k];
      if (c == ' ') piece += '_';
      else if (isQSafe(c)) piece += c;
      else {
        piece += '=';
        appendHexByte(piece, static_cast<unsigned char>(c), true);
      }
    }
    if (!word.empty() && word.size() + piece.size() > room) {
      out += (out.empty() ? "" : " ") + head + word + "?=";
      word.clear();
    }
    word += piece;
    i += len;
  }
  if (!word.empty()) out += (out.empty() ? "" : " ") + head + word + "?=";
  return out;
}

}  // namespace

std::string SmtpHeaderText(std::string_view utf8, std::string_view charset) {
  const std::string line = SmtpOneLine(utf8);
  if (isAscii(line)) return line;
  // Words end at blanks and at the parentheses of a comment; a run of words
  // that are not ASCII, with the blanks between them, becomes encoded words.
  auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == '(' || c == ')'; };
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBreak(line[i])) {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !isBreak(line[end])) ++end;
    if (isAscii(std::string_view(line).substr(i, end - i))) {
      out.append(line, i, end - i);
      i = end;
      continue;
    }
    // Take the following words too while they are not ASCII either.
    std::size_t runEnd = end;
    for (;;) {
      std::size_t next = runEnd;
      while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
      if (next == runEnd || next >= line.size() || isBreak(line[next])) break;
      std::size_t wordEnd = next;
      while (wordEnd < line.size() && !isBreak(line[wordEnd])) ++wordEnd;
      if (isAscii(std::string_view(line).substr(next, wordEnd - next))) break;
      runEnd = wordEnd;
    }
    out += encodedWords(std::string_view(line).substr(i, runEnd - i), charset);
    i = runEnd;
  }
  return out;
}

std::vector<std::string> SmtpQuotedPrintable(std::string_view bytes) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    std::string piece;
    // Blanks at the end of the line would be lost on the way.
    if ((u >= 33 && u <= 126 && u != '=') || ((u == ' ' || u == '\t') && !last)) {
      piece = static_cast<char>(u);
    } else {
      piece = "=";
      appendHexByte(piece, u, true);
    }
    if (cur.size() + piece.size() > (last ? 76u : 75u)) {
      out.push_back(cur + "=");
      cur.clear();
    }
    cur += piece;
  }
  out.push_back(cur);
  return out;
}

std::string SmtpGreetingName(std::string_view hostName, std::string_view localAddress) {
  // A name with at least two labels of letters, digits and inner hyphens.
  auto isFqdn = [](std::string_view n) {
    if (n.empty() || n.size() > 253 || n.find('.') == std::string_view::npos) return false;
    if (n.back() == '.') n.remove_suffix(1);
    std::size_t start = 0;
    bool allDigits = true;
    while (start <= n.size()) {
      const std::size_t dot = std::min(n.find('.', start), n.size());
      const std::string_view label = n.substr(start, dot - start);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
      for (char c : label) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) allDigits = false;
        if (!digit && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
      }
      start = dot + 1;
    }
    return !allDigits;  // "1.2.3.4" is an address, not a name
  };
  if (isFqdn(hostName)) return std::string(hostName);
  const std::string addr = trimmed(localAddress);
  if (addr.find(':') != std::string::npos) return "[IPv6:" + addr + "]";
  return "[" + (addr.empty() ? std::string("127.0.0.1") : addr) + "]";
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
  std::string out = base64Encode(raw);
  secureClear(raw);
  return out;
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
