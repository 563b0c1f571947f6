#pragma once
// The desktop's keyring (Secret Service) through QtKeychain. Each call waits
// for its answer in a local event loop; without a D-Bus session or keyring
// daemon the calls say Unavailable after a short while.

#include <string>

#include "pp/platform/keyring.h"

namespace pp {

class QtKeyring final : public Keyring {
 public:
  // `service` groups the program's entries in the keyring.
  explicit QtKeyring(std::string service = "Partiepost") : service_(std::move(service)) {}
  Result read(const std::string& account, std::string& password) override;
  Result write(const std::string& account, const std::string& password) override;
  Result remove(const std::string& account) override;

 private:
  std::string service_;
};

}  // namespace pp
