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

// A UTF-8 text fixed when the program is compiled: a string literal or a
// constant pointing at one. The constructor runs at compile time, so a
// runtime string (a legend rebuilt, a buffer reused) cannot be passed, and
// the pointer always names the same text for the life of the process.
class Utf8Literal {
 public:
  consteval Utf8Literal(const char* text) : m_text(text) {}  // NOLINT: implicit on purpose
  const char* Text() const { return m_text; }

 private:
  const char* m_text;
};

// CP1251 text for a literal written in UTF-8 in the source, converted once and
// kept for the life of the process: Cp1251Literal("...") where a report needs
// fixed text. The cache holds one entry per literal of the program, no more.
// Text made at run time goes through Utf8ToCp1251.
const std::string& Cp1251Literal(Utf8Literal utf8);

}  // namespace zelvor
