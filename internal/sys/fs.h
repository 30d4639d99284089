// File-system operations on whole files and folder trees. Every failure comes back as an
// error value that names the operation and the path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

struct FileInfo {
  std::uint32_t attributes = 0;
  bool isDirectory() const;
  bool isReadOnly() const;
  bool isReparsePoint() const;
};

// The status of path; sys::isNotFound tells an absent path from other failures.
base::Result<FileInfo> stat(std::string_view path);

// Creates path and its missing parents; an existing folder is fine.
base::Status mkdirAll(std::string_view path);

// The whole content. Directories open but fail to read, as a read failure. A file larger
// than limit bytes is not read: it fails as "read", with ERROR_FILE_TOO_LARGE.
base::Result<std::string> readFile(std::string_view path,
                                   std::uint64_t limit = static_cast<std::uint64_t>(-1));

// Whether e is readFile's refusal of a file over its limit.
bool isTooLarge(const base::Error& e);

// Creates path or truncates it, then writes data. Shared for reading and writing by
// others while open; an existing file keeps its attributes.
base::Status writeFile(std::string_view path, std::string_view data);

// Replaces path with data in one step: a temporary file in the same folder is written,
// flushed and renamed over path, so a failure leaves the old content and no temporary
// file. A read-only path is refused, as a direct write would be.
base::Status replaceFile(std::string_view path, std::string_view data);

// Creates an empty file; an existing file (even one that appears meanwhile) is never
// opened for writing and counts as success.
base::Status createEmptyFileIfMissing(std::string_view path);

// Deletes a file; a read-only one has its attribute cleared first.
base::Status removeFile(std::string_view path);

// Deletes path with everything below it, read-only files included; links inside are
// removed themselves, never followed. An absent path is fine.
base::Status removeAll(std::string_view path);

}  // namespace sys
