// A text double-quoted with backslash escapes, for flag messages.
#include "text/quote.h"

#include "text/utf.h"

namespace text {
namespace {

void appendHex(std::string& out, unsigned long v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0xA0) return false;      // C1 controls and no-break space
  if (cp == 0xAD) return false;                    // soft hyphen, a format character
  if (cp >= 0x2000 && cp <= 0x200F) return false;  // spaces and marks of zero width
  if (cp >= 0x2028 && cp <= 0x202F) return false;  // separators and embedding controls
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x1680 || cp == 0x180E || cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  if (cp == 0xFFFE || cp == 0xFFFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
  if (cp >= 0xF0000) return false;  // supplementary private use
  return true;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t cp = decodeUtf8(s.substr(i), len);
    if (cp == kReplacement && len == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += len;
      continue;
    }
    i += len;
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintable(cp)) {
      appendUtf8(out, cp);
    } else if (cp < 0x80) {
      out += "\\x";
      appendHex(out, cp, 2);
    } else if (cp < 0x10000) {
      out += "\\u";
      appendHex(out, cp, 4);
    } else {
      out += "\\U";
      appendHex(out, cp, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace text
