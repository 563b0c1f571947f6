#pragma once
// The subject marker that makes a mail a move mail, for both directions.

#include <string_view>

namespace pp::mailplay {

extern const std::string_view kSubjectMarker;  // "KALVORINS-EMAIL-SCHACH: "

}  // namespace pp::mailplay
