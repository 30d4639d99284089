// Double-quoted form of a text with backslash escapes, as flag messages show a value.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Quotation marks and backslashes are escaped; control characters, invalid bytes and
// characters that do not print (format characters, separators other than the space)
// are written as \a \b \f \n \r \t \v, \xNN, \uNNNN or \UNNNNNNNN.
std::string quote(std::string_view s);

// Whether a code point is shown as itself by quote.
bool isPrintable(char32_t cp);

}  // namespace text
