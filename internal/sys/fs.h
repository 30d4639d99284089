// File-system operations on whole files and folder trees. Every failure comes back as an
// error value that names the operation and the path.
#pragma once

#include <cstdint>
#include <optional>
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

// Creates path or truncates it, then writes data. Shared for reading and writing by
// others while open; an existing file keeps its attributes.
base::Status writeFile(std::string_view path, std::string_view data);

// Puts data at path as a new file swapped in whole for the file there, in one rename that
// replaces it, so that a failure (a full disk, a killed run) leaves the old file or the new
// one at path, never a part of either, nor none. The old file must open for writing as a
// write over it would: a running program's file, or a read-only one, is refused as "open
// PATH: message". What a run killed part-way left beside path is cleared first. An existing
// file is found through any link, so the link stays a link; the new file keeps the old
// one's attributes, and takes its folder's security descriptor. A failure leaves no file
// beside it.
base::Status swapInFile(std::string_view path, std::string_view data);

// Reads the whole source, then swaps it in for the destination as swapInFile does.
base::Status copyFile(std::string_view source, std::string_view destination);

// What runs right before replaceFile's swap (or the rename of a new file), after its last
// comparison, and right after the swap, before it looks at the file it swapped out. Setup
// runs nothing there; tests stand in for another program that writes the file then.
class SwapHooks {
 public:
  virtual void beforeSwap() = 0;
  virtual void afterSwap() = 0;

 protected:
  ~SwapHooks() = default;
};

// What replaceFile must still find at the path: the bytes that were read there, or with
// none, no file at all.
struct Expected {
  std::optional<std::string_view> content;
  SwapHooks* hooks = nullptr;
};

// Replaces the content of the file at path with data. An existing file is found through
// any link first and its target is rewritten, so the link stays a link: a temporary file
// beside the target is written, flushed and swapped in with ReplaceFileW, which keeps the
// target's attributes and security descriptor. A target with several hard links is
// rewritten in place after a full copy of it is put beside it, so every name keeps the
// file. A failure leaves the old content and no temporary file. A read-only target is
// refused, as a direct write would be. Messages name path, or the target where a link led
// elsewhere and the failure is the target's.
//
// With expected, the file must still hold what was read (no file: still none), by content:
// a file's times are not reliable until the handle that wrote it is closed. It is compared
// just before the swap; for an in-place write, once the write's own handle keeps other
// writers out; for a new file, by a rename that takes only a free name. And the file the
// swap replaced is compared once more, through a handle that shares nothing, before it is
// deleted: a program that had it open may have written to it after the swap. On any
// difference the other program's bytes stay (put back in place when the swap had gone
// ahead) and the failure reads "write PATH: the file was changed meanwhile" (PATH named as
// above), for which isChanged holds.
base::Status replaceFile(std::string_view path, std::string_view data,
                         const Expected* expected = nullptr);

// The code of replaceFile's refusal of a file that changed since it was read: an
// application's own code has bit 29 set, which no system code has.
inline constexpr std::uint32_t kErrorChanged = 1u << 29;
inline bool isChanged(const base::Error& e) { return e.code == kErrorChanged; }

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
