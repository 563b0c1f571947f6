#pragma once
// How a mail connection is encrypted, and the usual port of each choice.

#include <optional>
#include <string>
#include <string_view>

namespace pp::net {

enum class MailSecurity {
  None,      // plain text
  StartTls,  // plain connect, then STARTTLS (SMTP) or STLS (POP3)
  Tls,       // TLS from the first byte (SMTP 465, POP3 995)
};

enum class MailService { Smtp, Pop3, Imap };

// The settings files' and the windows' word: "keine", "STARTTLS", "SSL/TLS".
const char* MailSecurityName(MailSecurity s);
// Reads that word, also "none", "starttls", "tls" (any case); nullopt for
// anything else.
std::optional<MailSecurity> ParseMailSecurity(std::string_view text);
// 25/587/465 for SMTP, 110/110/995 for POP3, 143/143/993 for IMAP.
int DefaultMailPort(MailService service, MailSecurity s);
// Whether the port field holds a port the user did not choose himself: empty,
// a service name of the old defaults ("smtp", "pop3"), or the usual port of
// any security choice.
bool IsDefaultMailPort(MailService service, std::string_view port);

}  // namespace pp::net
