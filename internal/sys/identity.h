// What a file is, apart from the path it was reached by (its volume and file ID), and what
// builds on that: telling two paths' files apart and deleting a file only while its path
// still leads to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

// The volume's serial number and the file's 128-bit ID on it; where the file system gives
// only the 64-bit index, that index in the low half.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Opens path only to tell what it is: no read or write access, every sharing mode, so it
// stops no one from using, renaming or deleting it. A link is opened itself, never followed.
[[nodiscard]] base::Result<UniqueFile> openIdentity(std::string_view path, bool inheritable);

// Which file is behind h; a failure carries the system's code.
[[nodiscard]] base::Result<FileIdentity> identity(HANDLE h);

// The full path the entry h was opened on has now ("\\?\C:\..." and the like).
[[nodiscard]] base::Result<std::string> currentPath(HANDLE h);

// Whether both paths lead to one and the same file; false when either cannot be opened.
bool sameFile(std::string_view a, std::string_view b);

// Deletes the entry h was opened on, reached again through its current full path, but only
// while that path still leads to the same file (never through a link). A read-only file
// loses the attribute first; a directory goes only when it is empty. An entry that is gone
// already counts as deleted.
[[nodiscard]] base::Status removeIdentified(HANDLE h, bool directory);

}  // namespace sys
