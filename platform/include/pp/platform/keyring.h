#pragma once
// Passwords in the desktop keyring, never in a settings file. Keyring is the
// store itself (the Qt program's is the desktop's Secret Service; tests use
// MemoryKeyring); PasswordStore is what the mail windows ask: it remembers a
// password for the rest of the run and, where no keyring can be reached,
// asks the player once per run and keeps the answer in memory only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pp/platform/secret_memory.h"

namespace pp {

class Dialogs;

class Keyring {
 public:
  enum class Result {
    Ok,
    NotFound,     // nothing stored under that account
    Unavailable,  // no keyring to talk to (no desktop session, locked, refused)
  };
  virtual ~Keyring() = default;
  // `account` names the entry, e.g. "smtp:alice@mail.example.org".
  virtual Result read(const std::string& account, std::string& password) = 0;
  virtual Result write(const std::string& account, const std::string& password) = 0;
  virtual Result remove(const std::string& account) = 0;
};

// A keyring in memory, for tests and headless runs; `available = false`
// makes it behave like a desktop without one.
class MemoryKeyring final : public Keyring {
 public:
  bool available = true;
  std::map<std::string, std::string> entries;
  int writes = 0;

  Result read(const std::string& account, std::string& password) override;
  Result write(const std::string& account, const std::string& password) override;
  Result remove(const std::string& account) override;
};

// The account name of a mail login: "<kind>:<user>@<host>".
std::string mailAccount(const std::string& kind, const std::string& user, const std::string& host);

class PasswordStore {
 public:
  explicit PasswordStore(Keyring& keyring) : keyring_(keyring) {}
  // The remembered passwords are zeroed, not only freed.
  ~PasswordStore();
  PasswordStore(const PasswordStore&) = delete;
  PasswordStore& operator=(const PasswordStore&) = delete;

  // The password of an account: remembered this run, else from the keyring,
  // else (keyring empty or unavailable) asked once with `prompt`; nullopt
  // when the player cancels. An answer typed in goes into the keyring when
  // there is one.
  std::optional<std::string> get(const std::string& account, const std::string& prompt, Dialogs& dialogs);
  // Only what is known without asking.
  std::optional<std::string> known(const std::string& account);
  // Keeps a password the player typed into a settings field: in the keyring
  // when there is one, in memory for this run in any case. False when it
  // lives in memory only.
  bool put(const std::string& account, const std::string& password);
  // A password found in an old settings file: moved into the keyring (or
  // memory). The caller removes it from the file either way.
  bool adopt(const std::string& account, const std::string& password) { return put(account, password); }
  // A password the server refused: forgotten here and in the keyring.
  void forget(const std::string& account);
  // Whether the last keyring call found a keyring.
  bool keyringAvailable() const { return keyringAvailable_; }

 private:
  void remember(const std::string& account, const std::string& password);

  Keyring& keyring_;
  std::map<std::string, std::string> remembered_;
  // Held while a password is remembered: no core file shows it.
  std::unique_ptr<NoCoreDumps> noDumps_;
  bool keyringAvailable_ = true;
};

}  // namespace pp
