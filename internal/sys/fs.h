// File-system operations on whole files and folder trees (their swaps are in swap.h and
// replace.h). Every failure comes back as an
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

// Writes all of data to an open file (a HANDLE); a failure reads "write PATH: message".
base::Status writeAll(void* file, std::string_view path, std::string_view data);

// The status of path; sys::isNotFound tells an absent path from other failures.
base::Result<FileInfo> stat(std::string_view path);

// Creates path and its missing parents; an existing folder is fine.
base::Status mkdirAll(std::string_view path);

// The whole content. Directories open but fail to read, as a read failure. A file larger
// than limit bytes is not read: it fails as "read", with ERROR_FILE_TOO_LARGE. The file is
// shared for reading, writing and deleting while it is read, so a program that saves it by
// renaming another file over it is not refused.
base::Result<std::string> readFile(std::string_view path,
                                   std::uint64_t limit = static_cast<std::uint64_t>(-1));

// Everything from h's position to its end, with room for expected bytes made first; more
// than limit bytes fails as "read SHOWN" with ERROR_FILE_TOO_LARGE, however large the file
// was when it was opened.
base::Result<std::string> readRest(void* h, std::string_view shown, std::uint64_t limit,
                                   std::size_t expected);

// Whether e is readFile's refusal of a file over its limit.
bool isTooLarge(const base::Error& e);

// Writes data over the whole content of the file behind h (a HANDLE open for writing) and
// flushes it; a failure reads "write SHOWN: message".
base::Status overwrite(void* h, std::string_view shown, std::string_view data);

// Creates path or truncates it, then writes data. Shared for reading and writing by
// others while open; an existing file keeps its attributes.
base::Status writeFile(std::string_view path, std::string_view data);

// Creates an empty file; an existing file (even one that appears meanwhile) is never
// opened for writing and counts as success.
base::Status createEmptyFileIfMissing(std::string_view path);

// Deletes a file; a read-only one has its attribute cleared first.
base::Status removeFile(std::string_view path);

// Marks the entry behind h (opened with DELETE and FILE_WRITE_ATTRIBUTES access) for
// deletion, given its attributes; it goes when h closes. A read-only file goes too, and
// a folder only when it is empty. A failure reads "remove SHOWN: message".
base::Status deleteByHandle(void* h, std::uint32_t attributes, std::string_view shown);

// Deletes path with everything below it, read-only files included. The tree is walked
// through handles: every entry is opened relative to its verified parent without following
// links, and deleted through its own handle, so links inside are removed themselves and
// nothing outside can be reached, even when the tree changes meanwhile. An entry that
// the system would only open through its link (Wine) is left alone and reported. An
// absent path is fine. The first failure is returned as "remove PATH: message".
base::Status removeAll(std::string_view path);

}  // namespace sys
