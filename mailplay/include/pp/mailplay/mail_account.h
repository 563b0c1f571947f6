#pragma once
// What both mail windows share about their server account: the security
// choice and its settings-file keys, the password kept in the keyring
// instead of the settings file, the question before a password goes out
// unencrypted, and the connection test: its one-line verdict and the end of
// its session.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "pp/mailplay/mail_settings.h"
#include "pp/net/mail_client_core.h"
#include "pp/net/mail_security.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/keyring.h"

namespace pp::mailplay {

// Settings-file keys, in each window's own section. A file without the
// security key means "keine", so older files keep working.
inline constexpr const char* kSecurityKey = "Security";
inline constexpr const char* kCaFileKey = "CAFile";
inline constexpr const char* kPasswordKey = "Password";

// The keyring both windows keep passwords in. The Qt program hands in the
// desktop's; until then (tests, headless runs) one in memory.
Keyring& mailKeyring();
void setMailKeyring(Keyring* keyring);  // nullptr: the one in memory again
// The passwords of this run, on that keyring: shared by every window, so a
// password asked for (where there is no keyring) is asked once per run.
PasswordStore& mailPasswords();

// The "Verschlüsselung" box: "keine", "STARTTLS", "SSL/TLS".
ComboBox securityBox();
net::MailSecurity securityOf(const ComboBox& box);
// After the choice changed: a port field holding a usual port (or nothing)
// gets the usual port of the new choice; a port of the player's own stays.
void followSecurity(net::MailService service, net::MailSecurity security, Edit& port);
// Hands a window's server fields to its client before a request: host, port,
// security and the extra trusted CA file. A security word that names no
// choice is refused (std::runtime_error), never taken for "keine".
void setServer(net::MailClientCore& client, const Edit& host, const Edit& port, const ComboBox& security,
               const std::string& caFile);

// A password still in the settings file goes into the store and out of the
// file, which is saved at once. Returns the password ("" when none was there).
// `error` gets why the file could not be saved.
std::string takePasswordFromIni(IniFile& ini, const std::string& section, PasswordStore& store,
                                const std::string& account, std::string* error);

// A window's password when its settings are written: into the store when it
// is new there, and out of the settings file, where it never belongs.
void keepPasswordOutOfIni(IniFile& ini, const std::string& section, PasswordStore& store,
                          const std::string& account, const std::string& password);

// 127.0.0.0/8, ::1 and "localhost": a password sent there never leaves the machine.
bool isLocalHost(std::string_view host);

// Asks once per host before a password goes over an unencrypted connection
// to another machine, and keeps the answer: true, go ahead.
class PlainLoginConsent {
 public:
  bool allowed(Dialogs& dialogs, const std::string& host, net::MailSecurity security, const std::string& title);

 private:
  std::map<std::string, bool> answers_;
};
// The answers of this run, shared by every mail window: a receipt window made
// afresh for each receipt (every minute, from the timer) must not ask again.
PlainLoginConsent& mailPlainLoginConsent();

// What a connection test found, and its line: "Verbindung ok, verschlüsselt
// (TLSv1.3, TLS_AES_256_GCM_SHA384), Anmeldung ok".
struct ConnectionTestOutcome {
  net::MailConnectionFacts facts;  // what the client's connection came to
  std::string failure;             // the server's or the client's text of what failed
};
std::string connectionTestLine(const ConnectionTestOutcome& outcome);
// What a finished Open came to: on an error, the client's text of it, or its
// number where the client gave no text.
ConnectionTestOutcome connectionTestOutcome(const net::MailConnectionFacts& facts, std::uint16_t error,
                                            const std::string& reply);

// Ends a connection test's session: QUIT where it may still be sent (true:
// its reply ends the test), else the connection, if any, is dropped.
template <class Client>
bool quitOrDrop(Client& client, bool mayQuit) {
  if (!client.Connected()) return false;
  if (mayQuit) {
    try {
      client.Quit();
      return true;
    } catch (const std::exception&) {
    }
  }
  client.Abort();
  return false;
}

}  // namespace pp::mailplay
