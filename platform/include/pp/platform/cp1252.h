#pragma once
// Windows-1252, the code page of the game file and the game's mails, and
// UTF-8, the text of the program.

#include <cstddef>
#include <string>
#include <string_view>

namespace pp {

// Every byte maps to one code point; the five bytes Windows-1252 leaves
// undefined map to the C1 controls of the same value.
std::string cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte, and broken UTF-8, become "?".
std::string utf8ToCp1252(std::string_view text);

// Well-formed UTF-8: no over-long forms, surrogates or code points past 0x10FFFF.
bool isValidUtf8(std::string_view s);
// Outside text as program text: UTF-8 is kept, anything else is read as
// Windows-1252 rather than passed on broken.
std::string textAsUtf8(std::string_view raw);

// The first maxChars characters of a UTF-8 text, cut at a character boundary.
std::string utf8Prefix(std::string_view text, std::size_t maxChars);

}  // namespace pp
