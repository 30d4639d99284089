// Files opened as handles: one call that takes what to ask CreateFileW for, and the
// modes setup opens files in.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

// Every sharing mode: a handle that keeps no one from reading, writing, renaming or
// deleting the file.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What CreateFileW is asked for.
struct OpenMode {
  DWORD access = 0;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  bool inheritable = false;
};

// path opened as mode says; a failure reads "open PATH: message".
[[nodiscard]] base::Result<UniqueFile> openFile(std::string_view path, const OpenMode& mode);

// Opens path with append access only, creating it when missing: each write lands at the
// end of the file, also when another process appends meanwhile, and nothing in it can be
// overwritten. Others may read and append while it is open.
[[nodiscard]] inline base::Result<UniqueFile> openForAppend(std::string_view path) {
  return openFile(path, {FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS});
}

}  // namespace sys
