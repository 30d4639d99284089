// Paths handed to the system (\\?\ form for long ones) and paths shown to the user.
#include "sys/long_path.h"

#include <windows.h>

#include "path/path.h"
#include "sys/wide.h"

namespace sys {
namespace {

// A folder path must leave room for an 8.3 name below MAX_PATH; files get the same bound.
constexpr std::size_t kShortLimit = MAX_PATH - 12;

bool startsWith(std::wstring_view s, std::wstring_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool isDeviceForm(std::wstring_view w) {
  return startsWith(w, L"\\\\?\\") || startsWith(w, L"\\\\.\\") || startsWith(w, L"\\??\\");
}

}  // namespace

std::wstring fullPathName(const std::wstring& w) {
  std::wstring buf(w.size() + MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

std::wstring longPath(std::string_view path) {
  std::wstring w = wide(path);
  if (isDeviceForm(w)) return w;
  // A relative path may become long only once the current folder is put in front.
  std::wstring full = path::isAbsolute(path) && w.size() < kShortLimit ? w : fullPathName(w);
  if (full.size() < kShortLimit || isDeviceForm(full)) return w;
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string userPath(std::wstring_view w) {
  if (startsWith(w, L"\\\\?\\UNC\\")) return "\\\\" + narrow(w.substr(8));
  if (startsWith(w, L"\\\\?\\") && w.size() >= 6 && w[5] == L':') return narrow(w.substr(4));
  return narrow(w);
}

}  // namespace sys
