#pragma once
// Conversion between UTF-8 (the file system, Qt, the terminal) and the
// CP1251 bytes every report, label and saved file is made of.
#include <string>
#include <string_view>

namespace zelvor {

// A character CP1251 cannot hold, or a byte that is not valid UTF-8, becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Every CP1251 byte has a character, except 0x98, which becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// CP1251 text for a literal written in UTF-8 in the source, kept for the life
// of the process: Cp1251Literal("...") where a report needs fixed text.
const std::string& Cp1251Literal(const char* utf8);

}  // namespace zelvor
