#pragma once
// Clock captions "hh:mm:ss": a time of day read with ":" as separator and a
// 24-hour reading, as the program's time format has it.

#include <optional>
#include <string>
#include <string_view>

namespace pp::files {

// Seconds since midnight, or nullopt when the text is not a valid time of
// day. Accepts one or two digits per field, an optional seconds field and
// blanks around the text.
std::optional<int> parseClockText(std::string_view text);
// "hh:mm:ss"; whole days are dropped, so 86400 seconds reads "00:00:00".
std::string formatClockText(long long seconds);
// The text plus one second, or nullopt when it does not parse.
std::optional<std::string> clockPlusOneSecond(std::string_view text);
// The conversion error for a caption that does not parse.
std::string clockConversionError(std::string_view text);

}  // namespace pp::files
