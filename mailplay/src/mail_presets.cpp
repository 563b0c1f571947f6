#include "pp/mailplay/mail_presets.h"

#include <charconv>

#include "pp/platform/text.h"

namespace pp::mailplay {

extern const std::string_view kMailPresetsText;  // generated from the data file

const char* const kMailPresetNote =
    "Manche Anbieter verlangen ein App-Passwort oder dass POP3 erst in den Web-Einstellungen des Postfachs "
    "eingeschaltet wird.";

namespace {

bool ParseServer(std::string_view host, std::string_view port, std::string_view security, MailServerPreset& out) {
  out.host = std::string(trimmedView(host));
  port = trimmedView(port);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  const auto sec = net::ParseMailSecurity(security);
  if (out.host.empty() || ec != std::errc() || end != port.data() + port.size() || out.port <= 0 ||
      out.port > 65535 || !sec)
    return false;
  out.security = *sec;
  return true;
}

}  // namespace

std::vector<MailPreset> ParseMailPresets(std::string_view text) {
  std::vector<MailPreset> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = trimmedView(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> f;
    while (true) {
      const auto bar = line.find('|');
      f.push_back(trimmedView(line.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    // An older line without the IMAP server has eight fields.
    if ((f.size() != 8 && f.size() != 11) || f[0].empty()) continue;
    MailPreset p;
    p.name = std::string(f[0]);
    if (!ParseServer(f[1], f[2], f[3], p.smtp) || !ParseServer(f[4], f[5], f[6], p.pop3)) continue;
    if (f.size() == 11 && !ParseServer(f[7], f[8], f[9], p.imap)) continue;
    p.hint = std::string(f.back());
    out.push_back(std::move(p));
  }
  return out;
}

const std::vector<MailPreset>& MailPresets() {
  static const std::vector<MailPreset> presets = ParseMailPresets(kMailPresetsText);
  return presets;
}

std::optional<std::string> takeMailPreset(const std::string& name, net::MailService service, Edit& host, Edit& port,
                                          ComboBox& security) {
  std::optional<std::string> note;
  for (const auto& p : MailPresets()) {
    if (p.name != name) continue;
    const MailServerPreset& server = service == net::MailService::Smtp   ? p.smtp
                                     : service == net::MailService::Imap ? p.imap
                                                                         : p.pop3;
    if (server.host.empty()) continue;
    host.text = server.host;
    port.text = std::to_string(server.port);
    security.text = net::MailSecurityName(server.security);
    note = p.hint.empty() ? kMailPresetNote : p.hint;
  }
  return note;
}

}  // namespace pp::mailplay
