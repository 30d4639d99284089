// The running executable's path, and libraries loaded from the system folder only.
#include "sys/module.h"

#include <windows.h>

#include "sys/error.h"
#include "sys/wide.h"

namespace sys {

base::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      const DWORD code = GetLastError();
      return base::fail(systemMessage(code), code);
    }
    // A full buffer means the path may have been cut: grow and ask again.
    if (n < buf.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(n);
      return narrow(buf);
    }
    if (buf.size() >= 65536)
      return base::fail(systemMessage(ERROR_INSUFFICIENT_BUFFER), ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string_view> ownResource(std::string_view name) {
  // The image is mapped already: finding and locking a resource only computes a pointer
  // into it, so the one failure there is to expect is a name that is not there.
  HRSRC found = FindResourceW(nullptr, wide(name).c_str(), RT_RCDATA);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

base::Result<UniqueModule> loadSystemLibrary(const wchar_t* name) {
  UniqueModule m(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!m) return base::unexpected(lastError("load", narrow(name)));
  return m;
}

}  // namespace sys
