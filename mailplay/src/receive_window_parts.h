#pragma once
// What the receive window's three files share: the settings section and the
// integer fields' conversion.

#include <string>

#include "pp/net/Pop3Prot.h"

namespace pp::mailplay::detail {

inline constexpr const char* kSection = "Data";

// The platform's conversion error for a text that is no integer.
int toInt(const std::string& text);

// The display name of a request, as the window's buttons name it.
const char* requestName(net::TPop3Request rq);

}  // namespace pp::mailplay::detail
