#include "pp/net/mail_security.h"

#include "pp/platform/text.h"

namespace pp::net {

const char* MailSecurityName(MailSecurity s) {
  switch (s) {
    case MailSecurity::None: return "keine";
    case MailSecurity::StartTls: return "STARTTLS";
    case MailSecurity::Tls: return "SSL/TLS";
  }
  return "keine";
}

std::optional<MailSecurity> ParseMailSecurity(std::string_view text) {
  const std::string t = asciiLower(trimmed(text));
  if (t == "keine" || t == "none" || t.empty()) return MailSecurity::None;
  if (t == "starttls" || t == "stls") return MailSecurity::StartTls;
  if (t == "ssl/tls" || t == "tls" || t == "ssl") return MailSecurity::Tls;
  return std::nullopt;
}

int DefaultMailPort(MailService service, MailSecurity s) {
  if (service == MailService::Smtp) return s == MailSecurity::Tls ? 465 : s == MailSecurity::StartTls ? 587 : 25;
  if (service == MailService::Imap) return s == MailSecurity::Tls ? 993 : 143;
  return s == MailSecurity::Tls ? 995 : 110;
}

bool IsDefaultMailPort(MailService service, std::string_view port) {
  const std::string p = asciiLower(trimmed(port));
  if (p.empty()) return true;
  if (service == MailService::Smtp)
    return p == "smtp" || p == "submission" || p == "submissions" || p == "25" || p == "587" || p == "465";
  if (service == MailService::Imap) return p == "imap" || p == "imaps" || p == "143" || p == "993";
  return p == "pop3" || p == "pop3s" || p == "110" || p == "995";
}

}  // namespace pp::net
