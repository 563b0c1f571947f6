#include "pp/mailplay/mail_account.h"

#include <arpa/inet.h>

#include <memory>
#include <stdexcept>

#include "pp/mailplay/mail_settings.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

MemoryKeyring& memoryKeyring() {
  static MemoryKeyring keyring;
  return keyring;
}
Keyring* g_keyring = nullptr;

std::unique_ptr<PasswordStore>& passwordStore() {
  static std::unique_ptr<PasswordStore> store;
  return store;
}

}  // namespace

Keyring& mailKeyring() { return g_keyring ? *g_keyring : memoryKeyring(); }
void setMailKeyring(Keyring* keyring) {
  g_keyring = keyring;
  passwordStore().reset();
}
PasswordStore& mailPasswords() {
  auto& store = passwordStore();
  if (!store) store = std::make_unique<PasswordStore>(mailKeyring());
  return *store;
}


ComboBox securityBox() {
  using net::MailSecurity;
  return ComboBox{{net::MailSecurityName(MailSecurity::None), net::MailSecurityName(MailSecurity::StartTls),
                   net::MailSecurityName(MailSecurity::Tls)},
                  net::MailSecurityName(MailSecurity::None)};
}

net::MailSecurity securityOf(const ComboBox& box) {
  return net::ParseMailSecurity(box.text).value_or(net::MailSecurity::None);
}

void followSecurity(net::MailService service, net::MailSecurity security, Edit& port) {
  if (net::IsDefaultMailPort(service, port.text)) port.text = std::to_string(net::DefaultMailPort(service, security));
}

void setServer(net::MailClientCore& client, const Edit& host, const Edit& port, const ComboBox& security,
               const std::string& caFile) {
  // An unknown word read as "keine" would send the password in the clear.
  const auto chosen = net::ParseMailSecurity(security.text);
  if (!chosen) throw std::runtime_error(unknownSecurityText(security.text));
  client.Host = host.text;
  client.Port = port.text;
  client.Security = *chosen;
  client.TlsOptions.caFile = caFile;
}

std::string takePasswordFromIni(IniFile& ini, const std::string& section, PasswordStore& store,
                                const std::string& account, std::string* error) {
  if (!ini.valueExists(section, kPasswordKey)) return {};
  const std::string password = ini.readString(section, kPasswordKey, "");
  if (!password.empty()) store.adopt(account, password);
  ini.removeKey(section, kPasswordKey);
  ini.save(error);
  return password;
}

void keepPasswordOutOfIni(IniFile& ini, const std::string& section, PasswordStore& store,
                          const std::string& account, const std::string& password) {
  ini.removeKey(section, kPasswordKey);
  if (!password.empty() && store.known(account) != password) store.put(account, password);
}

bool isLocalHost(std::string_view host) {
  const std::string h = asciiLower(trimmed(std::string(host)));
  if (h == "localhost" || h == "localhost." || h == "::1" || h == "[::1]") return true;
  in_addr a{};
  return ::inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool PlainLoginConsent::allowed(Dialogs& dialogs, const std::string& host, net::MailSecurity security,
                                const std::string& title) {
  // No host: nothing goes anywhere, the connection fails on its own.
  if (security != net::MailSecurity::None || isLocalHost(host) || trimmed(host).empty()) return true;
  const std::string key = asciiLower(trimmed(host));
  if (auto it = answers_.find(key); it != answers_.end()) return it->second;
  const MsgResult r = dialogs.messageBox(
      "Die Verbindung zu " + host +
          " ist nicht verschlüsselt: das Passwort ginge lesbar über das Netz. Trotzdem unverschlüsselt anmelden?\n"
          "(Besser: unter \"Verschlüsselung\" STARTTLS oder SSL/TLS wählen.)",
      title, MsgIcon::Warning, MsgButtons::YesNo);
  return answers_[key] = r == MsgResult::Yes;
}

PlainLoginConsent& mailPlainLoginConsent() {
  static PlainLoginConsent consent;
  return consent;
}

std::string connectionTestLine(const ConnectionTestOutcome& o) {
  const net::MailConnectionFacts& f = o.facts;
  if (!f.greeted) return "Keine Verbindung: " + o.failure;
  std::string line = "Verbindung ok, ";
  line += f.tls ? "verschlüsselt (" + f.tls->version + ", " + f.tls->cipher + ")" : "unverschlüsselt";
  if (!f.loginSent) return line + (o.failure.empty() ? "" : ", " + o.failure);
  if (f.loginAccepted) return line + ", Anmeldung ok";
  return line + ", Anmeldung fehlgeschlagen: " + o.failure;
}

ConnectionTestOutcome connectionTestOutcome(const net::MailConnectionFacts& facts, std::uint16_t error,
                                            const std::string& reply) {
  ConnectionTestOutcome o{facts, {}};
  if (error != 0) o.failure = reply.empty() ? "Fehler " + std::to_string(error) : reply;
  return o;
}

}  // namespace pp::mailplay
