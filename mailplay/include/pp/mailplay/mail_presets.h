#pragma once
// Host, port and security of well-known mail providers, offered in the send
// and the receive window. Every field stays editable after a preset is taken.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/mail_security.h"
#include "pp/platform/controls.h"

namespace pp::mailplay {

struct MailServerPreset {
  std::string host;
  int port = 0;
  net::MailSecurity security = net::MailSecurity::None;
};

struct MailPreset {
  std::string name;  // "GMX"
  MailServerPreset smtp;
  MailServerPreset pop3;
  MailServerPreset imap;  // host empty: the file names none
  std::string hint;  // app password, POP3 to be switched on, ...; may be empty
};

// The project's own list (mailplay/data/mail-presets.txt, built in).
const std::vector<MailPreset>& MailPresets();
// Reads text in that file's form; lines that do not fit are skipped.
std::vector<MailPreset> ParseMailPresets(std::string_view text);
// What every window says next to a provider's own hint.
extern const char* const kMailPresetNote;
// Takes the server of the preset called `name` into a window's fields; the
// line the window shows then, or nothing where no preset has that name.
std::optional<std::string> takeMailPreset(const std::string& name, net::MailService service, Edit& host, Edit& port,
                                          ComboBox& security);

}  // namespace pp::mailplay
