#include "pp/mailplay/mail_settings.h"

#include "pp/mailplay/mail_account.h"

namespace pp::mailplay {

const std::vector<MailSettingRow<SendSettings>>& sendSettingsTable() {
  using S = SendSettings;
  static const std::vector<MailSettingRow<S>> rows = {
      {"HostName", "localhost", &S::host, true},
      {"Port", "smtp", &S::port, true},
      {"From", "Ihre@Email", &S::from, false},
      {"To", "gegner@example.org", &S::to, false},
      {"Username", "", &S::user, true},
      {"AuthType", "smtpAuthNone", &S::auth, true},
      {kSecurityKey, "", &S::security, true},
      {kCaFileKey, "", &S::caFile, false},
      {"Provider", "", &S::provider, true},
      {"Subject", "Hier schreiben sie einen Betreff für Ihre Email ein", &S::subject, false},
  };
  return rows;
}

const std::vector<MailSettingRow<ReceiveSettings>>& receiveSettingsTable() {
  using R = ReceiveSettings;
  static const std::vector<MailSettingRow<R>> rows = {
      {"Host", "", &R::host, true},
      {"Port", "", &R::port, true},
      {"UserName", "", &R::user, true},
      {kSecurityKey, "", &R::security, true},
      {kCaFileKey, "", &R::caFile, false},
      {"Provider", "", &R::provider, true},
      {"Protocol", "POP3", &R::protocol, true},
      {"MoveFolder", kDefaultMoveFolder, &R::moveFolder, true},
      {"DeleteTaken", "0", &R::deleteTaken, true},
  };
  return rows;
}

template <class Fields>
Fields readMailSettings(const IniFile& ini, const std::vector<MailSettingRow<Fields>>& table, std::string* problem) {
  Fields f;
  for (const auto& row : table) f.*row.field = ini.readString(kMailSection, row.key, row.def);
  const auto security = net::ParseMailSecurity(f.security);
  if (security)
    f.security = net::MailSecurityName(*security);
  else if (problem)
    *problem = unknownSecurityText(f.security);
  return f;
}

template <class Fields>
void writeMailSettings(IniFile& ini, const std::vector<MailSettingRow<Fields>>& table, const Fields& values) {
  for (const auto& row : table)
    if (row.written) ini.writeString(kMailSection, row.key, values.*row.field);
}

template SendSettings readMailSettings(const IniFile&, const std::vector<MailSettingRow<SendSettings>>&,
                                       std::string*);
template ReceiveSettings readMailSettings(const IniFile&, const std::vector<MailSettingRow<ReceiveSettings>>&,
                                          std::string*);
template void writeMailSettings(IniFile&, const std::vector<MailSettingRow<SendSettings>>&, const SendSettings&);
template void writeMailSettings(IniFile&, const std::vector<MailSettingRow<ReceiveSettings>>&,
                                const ReceiveSettings&);

SendSettings readSendSettings(const IniFile& ini, std::string* problem) {
  return readMailSettings(ini, sendSettingsTable(), problem);
}

ReceiveSettings readReceiveSettings(const IniFile& ini, std::string* problem) {
  return readMailSettings(ini, receiveSettingsTable(), problem);
}

std::optional<net::TSmtpAuthType> parseAuthType(std::string_view text) {
  using A = net::TSmtpAuthType;
  if (text == "smtpAuthNone") return A::smtpAuthNone;
  if (text == "smtpAuthCramMD5") return A::smtpAuthCramMD5;
  if (text == "smtpAuthLogin") return A::smtpAuthLogin;
  if (text == "smtpAuthPlain") return A::smtpAuthPlain;
  return std::nullopt;
}

std::string unknownSecurityText(std::string_view word) {
  return "Unbekannte Verschlüsselung \"" + std::string(word) +
         "\" in den Einstellungen: bitte keine, STARTTLS oder SSL/TLS wählen.";
}

}  // namespace pp::mailplay
