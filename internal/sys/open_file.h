// Files opened as handles: one call that takes what to ask CreateFileW for, and the
// modes setup opens files in.
#pragma once

#include <windows.h>

#include <cstdint>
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

// The code of openLog's refusal of a link: an application's own code has bit 29 set.
inline constexpr std::uint32_t kErrorLink = (1u << 29) | 1;

// Opens the log at path to append to, creating it when missing. A disk file gets append
// access alone: each write lands at its end, also when another process appends meanwhile,
// and nothing in it can be overwritten; others may read and append while it is open. A
// link at path (a symbolic link or junction, or a file Wine reached through one) is
// refused, "open PATH: the log file is a link", and never followed into another file, nor
// made to create one. A name that is no disk file (a pipe, a console, NUL) is opened for
// writing, since append access grants a pipe no write, and only once: a pipe's server gets
// one connection.
[[nodiscard]] base::Result<UniqueFile> openLog(std::string_view path);

}  // namespace sys
