// System error codes as error values: the message text (US English first) and the not-found test.
#include "sys/error.h"

#include <windows.h>

#include "sys/wide.h"

namespace sys {
namespace {

// FormatMessageW into a buffer we own, growing it; no system-allocated memory.
std::wstring formatMessage(DWORD code, DWORD lang) {
  std::wstring buf(512, L'\0');
  while (true) {
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, lang, buf.data(), static_cast<DWORD>(buf.size()), nullptr);
    if (n > 0) {
      buf.resize(n);
      return buf;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string systemMessage(std::uint32_t code) {
  std::wstring msg = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (msg.empty()) msg = formatMessage(code, 0);
  while (!msg.empty() && (msg.back() == L'\n' || msg.back() == L'\r' || msg.back() == L' ')) {
    msg.pop_back();
  }
  if (msg.empty()) return "winapi error #" + std::to_string(code);
  return narrow(msg);
}

base::Error osError(std::string_view op, std::string_view path, std::uint32_t code) {
  std::string t(op);
  t += ' ';
  t += path;
  t += ": ";
  t += systemMessage(code);
  return base::Error{std::move(t), code, nullptr};
}

base::Error lastError(std::string_view op, std::string_view path) {
  const DWORD code = GetLastError();
  return osError(op, path, code);
}

bool isNotFound(const base::Error& e) {
  return e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND ||
         e.code == ERROR_BAD_NETPATH;
}

}  // namespace sys
