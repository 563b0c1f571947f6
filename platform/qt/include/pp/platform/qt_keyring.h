#pragma once
// The desktop's keyring (Secret Service). The keyring library and its
// session-bus client are loaded at the first call, not with the program;
// without a D-Bus session or keyring daemon the calls say Unavailable after
// a short while, and so they do when the keyring module cannot be loaded.

#include <memory>
#include <string>

#include "pp/platform/keyring.h"

namespace pp {

class QtKeyring final : public Keyring {
 public:
  // `service` groups the program's entries in the keyring.
  explicit QtKeyring(std::string service = "Partiepost");
  ~QtKeyring() override;
  Result read(const std::string& account, std::string& password) override;
  Result write(const std::string& account, const std::string& password) override;
  Result remove(const std::string& account) override;

  // Whether the keyring module is loaded in this process (for tests).
  static bool loaded();

 private:
  Keyring* desktop();
  std::string service_;
  bool tried_ = false;
  std::unique_ptr<Keyring> desktop_;
};

}  // namespace pp
