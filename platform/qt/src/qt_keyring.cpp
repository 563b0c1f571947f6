#include "pp/platform/qt_keyring.h"

#include "desktop_keyring.h"
#include "qt_modules.h"

namespace pp {

QtKeyring::QtKeyring(std::string service) : service_(std::move(service)) {}
QtKeyring::~QtKeyring() = default;

Keyring* QtKeyring::desktop() {
  if (!tried_) {
    tried_ = true;
    if (auto make = reinterpret_cast<MakeDesktopKeyring>(qtmodules::resolve(kKeyringModule, kMakeDesktopKeyring)))
      desktop_.reset(make(service_.c_str()));
  }
  return desktop_.get();
}

bool QtKeyring::loaded() { return qtmodules::loaded(kKeyringModule); }

Keyring::Result QtKeyring::read(const std::string& account, std::string& password) {
  Keyring* k = desktop();
  return k ? k->read(account, password) : Result::Unavailable;
}

Keyring::Result QtKeyring::write(const std::string& account, const std::string& password) {
  Keyring* k = desktop();
  return k ? k->write(account, password) : Result::Unavailable;
}

Keyring::Result QtKeyring::remove(const std::string& account) {
  Keyring* k = desktop();
  return k ? k->remove(account) : Result::Unavailable;
}

}  // namespace pp
