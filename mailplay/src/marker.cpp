#include "pp/mailplay/marker.h"

namespace pp::mailplay {

const std::string_view kSubjectMarker = "KALVORINS-EMAIL-SCHACH: ";

}  // namespace pp::mailplay
