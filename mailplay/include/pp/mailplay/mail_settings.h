#pragma once
// The two mail windows' settings files, each as one table of rows {key,
// default, field}: the send window's "partiepost.ini" and the receive
// window's "MAILRCV.INI", both in section "Data". The windows and
// `kvz mailcheck` read them through these tables, so a key, its default and
// its meaning are written down once. The one reader of the AuthType word and
// the one reader of the Security word are here too.
//
// Passwords are not in the tables: they live in the keyring (see
// mail_account.h), and one still found in a file is moved there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/SmtpProt.h"
#include "pp/net/mail_security.h"
#include "pp/platform/ini_file.h"

namespace pp::mailplay {

inline constexpr const char* kMailSection = "Data";
// Where an IMAP receipt files the move mails it took.
inline constexpr const char* kDefaultMoveFolder = "Schach";

// One setting: its key, the value when the file has none, the field of
// `Fields` it fills, and whether the window writes it back.
template <class Fields>
struct MailSettingRow {
  const char* key;
  const char* def;
  std::string Fields::*field;
  bool written;
};

// What the send window keeps ("partiepost.ini").
struct SendSettings {
  std::string host, port, from, to, user, auth, security, caFile, provider, subject;
};
// What the receive window keeps ("MAILRCV.INI").
struct ReceiveSettings {
  std::string host, port, user, security, caFile, provider;
  // "POP3" (also a file without the key) or "IMAP"; over IMAP the folder
  // taken moves are filed in, and "1" where they are deleted instead.
  std::string protocol, moveFolder, deleteTaken;
};

const std::vector<MailSettingRow<SendSettings>>& sendSettingsTable();
const std::vector<MailSettingRow<ReceiveSettings>>& receiveSettingsTable();

// Every row of the table from the file, in the table's order. The security
// word is given as the window shows it ("keine", "STARTTLS", "SSL/TLS"); a
// word that names none of them stays as it was and `problem` says so.
template <class Fields>
Fields readMailSettings(const IniFile& ini, const std::vector<MailSettingRow<Fields>>& table,
                        std::string* problem = nullptr);
// The rows marked written, into the file (not saved).
template <class Fields>
void writeMailSettings(IniFile& ini, const std::vector<MailSettingRow<Fields>>& table, const Fields& values);

SendSettings readSendSettings(const IniFile& ini, std::string* problem = nullptr);
ReceiveSettings readReceiveSettings(const IniFile& ini, std::string* problem = nullptr);

// The authentication box's exact item texts ("smtpAuthNone", "smtpAuthLogin",
// "smtpAuthPlain", "smtpAuthCramMD5"); nullopt for any other text.
std::optional<net::TSmtpAuthType> parseAuthType(std::string_view text);

// The security word is read by net::ParseMailSecurity alone: an empty one
// (a file from before the setting) is "keine", an unknown one nothing, which
// must never be taken for "keine".
// What an unknown security word is refused with.
std::string unknownSecurityText(std::string_view word);

}  // namespace pp::mailplay
