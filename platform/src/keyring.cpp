#include "pp/platform/keyring.h"

#include "pp/platform/dialogs.h"

namespace pp {

Keyring::Result MemoryKeyring::read(const std::string& account, std::string& password) {
  if (!available) return Result::Unavailable;
  const auto it = entries.find(account);
  if (it == entries.end()) return Result::NotFound;
  password = it->second;
  return Result::Ok;
}

Keyring::Result MemoryKeyring::write(const std::string& account, const std::string& password) {
  if (!available) return Result::Unavailable;
  entries[account] = password;
  ++writes;
  return Result::Ok;
}

Keyring::Result MemoryKeyring::remove(const std::string& account) {
  if (!available) return Result::Unavailable;
  return entries.erase(account) ? Result::Ok : Result::NotFound;
}

std::string mailAccount(const std::string& kind, const std::string& user, const std::string& host) {
  return kind + ":" + user + "@" + host;
}

PasswordStore::~PasswordStore() {
  for (auto& [account, password] : remembered_) secureClear(password);
}

void PasswordStore::remember(const std::string& account, const std::string& password) {
  if (!noDumps_) noDumps_ = std::make_unique<NoCoreDumps>();
  std::string& kept = remembered_[account];
  secureClear(kept);
  kept = password;
}

std::optional<std::string> PasswordStore::known(const std::string& account) {
  if (const auto it = remembered_.find(account); it != remembered_.end()) return it->second;
  std::string password;
  const Keyring::Result r = keyring_.read(account, password);
  keyringAvailable_ = r != Keyring::Result::Unavailable;
  if (r != Keyring::Result::Ok) return std::nullopt;
  remember(account, password);
  std::optional<std::string> out(password);
  secureClear(password);
  return out;
}

std::optional<std::string> PasswordStore::get(const std::string& account, const std::string& prompt,
                                              Dialogs& dialogs) {
  if (auto p = known(account)) return p;
  auto typed = dialogs.passwordQuery("Passwort", prompt);
  if (!typed) return std::nullopt;
  put(account, *typed);
  return typed;
}

bool PasswordStore::put(const std::string& account, const std::string& password) {
  remember(account, password);
  const Keyring::Result r = keyring_.write(account, password);
  keyringAvailable_ = r != Keyring::Result::Unavailable;
  return r == Keyring::Result::Ok;
}

void PasswordStore::forget(const std::string& account) {
  if (const auto it = remembered_.find(account); it != remembered_.end()) {
    secureClear(it->second);
    remembered_.erase(it);
  }
  if (remembered_.empty()) noDumps_.reset();
  const Keyring::Result r = keyring_.remove(account);
  keyringAvailable_ = r != Keyring::Result::Unavailable;
}

}  // namespace pp
