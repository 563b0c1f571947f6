#pragma once
// Small texts the SMTP client's files share.
#include <cstddef>
#include <string>
#include <string_view>

#include "pp/net/SmtpProt.h"
#include "pp/platform/cp1252.h"

namespace pp::net::smtp {

// What the log and OnCommand show instead of a credential.
inline constexpr const char* kMasked = "********";

// Reply bytes as program text: servers speak ASCII, but a line that is not
// UTF-8 is read as the Windows code page rather than passed on broken.
inline std::string replyText(std::string_view bytes) { return textAsUtf8(bytes); }

// A quoted-string parameter value: the quote and the backslash escaped.
inline std::string quotedParam(std::string_view value) {
  std::string out = "\"";
  for (char c : SmtpOneLine(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

inline std::string cut(std::string s, std::size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

}  // namespace pp::net::smtp
