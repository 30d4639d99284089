// UTF-8 and UTF-16 conversion. Invalid input never fails: it becomes U+FFFD, the way
// the system and the settings codec both treat it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[0]; sets len to the bytes used. An invalid or truncated
// sequence, an encoded surrogate or an overlong form gives U+FFFD with len 1.
char32_t decodeUtf8(std::string_view s, std::size_t& len);

// Writes the UTF-8 form of cp at out, up to four bytes (surrogates and values past
// U+10FFFF become U+FFFD); returns where it ends.
char* encodeUtf8(char* out, char32_t cp);

// Appends the UTF-8 form of cp, as encodeUtf8.
void appendUtf8(std::string& out, char32_t cp);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// ASCII lower case, for yes/no answers.
std::string toLowerAscii(std::string_view s);
// s without the Unicode white space (ASCII, no-break, ideographic and the other spaces,
// line and paragraph separators) at either end; invalid bytes are not space.
std::string_view trimSpace(std::string_view s);

}  // namespace text
