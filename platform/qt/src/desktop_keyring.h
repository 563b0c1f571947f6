#pragma once
// What the keyring module offers: the desktop's keyring as a Keyring.

#include "pp/platform/keyring.h"

namespace pp {

// The module's one entry: a keyring for `service`, owned by the caller.
using MakeDesktopKeyring = Keyring* (*)(const char* service);
inline constexpr const char* kKeyringModule = "pp_qt_keyring";
inline constexpr const char* kMakeDesktopKeyring = "ppMakeDesktopKeyring";

}  // namespace pp
