// UTF-16 at the system boundary.
#pragma once

#include <string>
#include <string_view>

#include "text/utf.h"

namespace sys {

inline std::wstring wide(std::string_view utf8) {
  std::u16string u = text::toUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

inline std::string narrow(std::wstring_view w) {
  return text::fromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

}  // namespace sys
