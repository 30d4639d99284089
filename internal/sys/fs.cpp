// Whole files and folder trees: reading, replacing in one step, creating, deleting.
#include "sys/fs.h"

#include <windows.h>

#include <vector>

#include "path/path.h"
#include "sys/dir.h"
#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace sys {

bool FileInfo::isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool FileInfo::isReadOnly() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
bool FileInfo::isReparsePoint() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

base::Result<FileInfo> stat(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(longPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return base::unexpected(lastError("stat", path));
  }
  return FileInfo{data.dwFileAttributes};
}

base::Status mkdirAll(std::string_view target) {
  // Walk up to the first folder that exists, then create the rest top-down.
  std::vector<std::string> missing;
  std::string p = path::clean(target);
  while (true) {
    auto info = stat(p);
    if (info) {
      if (!info->isDirectory()) return base::unexpected(osError("mkdir", p, ERROR_DIRECTORY));
      break;
    }
    missing.push_back(p);
    std::string parent = path::dir(p);
    if (parent == p || parent == "." || parent.empty()) break;
    p = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(longPath(*it).c_str(), nullptr)) continue;
    base::Error err = lastError("mkdir", *it);
    // Someone else may have made it meanwhile.
    if (auto info = stat(*it); info && info->isDirectory()) continue;
    return base::unexpected(std::move(err));
  }
  return {};
}

// The limit is checked with each chunk, so a file that grows while it is read is held to
// it too.
base::Result<std::string> readRest(HANDLE h, std::string_view shown, std::uint64_t limit,
                                   std::size_t expected) {
  std::string data;
  data.reserve(expected);
  char buf[64 * 1024];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      return base::unexpected(lastError("read", shown));
    }
    if (got == 0) break;
    if (got > limit - data.size()) {
      return base::unexpected(osError("read", shown, ERROR_FILE_TOO_LARGE));
    }
    data.append(buf, got);
  }
  return data;
}

base::Result<std::string> readFile(std::string_view path, std::uint64_t limit) {
  // Backup semantics lets a directory open, so it fails at the read like any other
  // unreadable entry instead of as "access denied".
  UniqueFile f(CreateFileW(longPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(f.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return base::unexpected(osError("read", path, ERROR_INVALID_FUNCTION));
  }
  // The size now: refused early when over the limit, and room for it made at once.
  const std::uint64_t size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  if (size > limit) return base::unexpected(osError("read", path, ERROR_FILE_TOO_LARGE));
  return readRest(f.get(), path, limit, static_cast<std::size_t>(size));
}

bool isTooLarge(const base::Error& e) { return e.code == ERROR_FILE_TOO_LARGE; }

base::Status writeAll(HANDLE h, std::string_view path, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD put = 0;
    if (!WriteFile(h, data.data(), chunk, &put, nullptr)) {
      return base::unexpected(lastError("write", path));
    }
    data.remove_prefix(put);
  }
  return {};
}

base::Status writeFile(std::string_view path, std::string_view data) {
  // OPEN_ALWAYS and an explicit truncation keep an existing file's attributes;
  // CREATE_ALWAYS would replace them.
  UniqueFile f(CreateFileW(longPath(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  if (!SetEndOfFile(f.get())) return base::unexpected(lastError("write", path));
  return writeAll(f.get(), path, data);
}

namespace {

base::Unexpected<base::Error> changed(std::string_view path) {
  return base::fail("write " + std::string(path) + ": the file was changed meanwhile",
                    kErrorChanged);
}

// Whether the file at p (\\?\ form, followed through any link) still holds content, or
// with none, is still not there. The handle shares everything, so it keeps no one from the
// file.
bool holds(const std::wstring& p, std::optional<std::string_view> content) {
  UniqueFile f(
      CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return !content && isNotFound(osError("open", {}, GetLastError()));
  if (!content) return false;
  auto now = readRest(f.get(), {}, content->size(), content->size());
  return now && *now == *content;
}

// A name beside the file shown as `beside` for a file that stands in for it while it is
// rewritten: ".NAME.PID.N" + suffix.
std::string sideName(std::string_view beside, unsigned attempt, std::string_view suffix) {
  return path::join({path::dir(beside), "." + path::base(beside) + "." +
                                            std::to_string(GetCurrentProcessId()) + "." +
                                            std::to_string(attempt) + std::string(suffix)});
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether entry is a name sideName gives for the file named base, by any process.
bool isSideName(std::string_view entry, std::string_view base) {
  const std::string prefix = "." + std::string(base) + ".";
  if (entry.size() <= prefix.size() || !sameName(entry.substr(0, prefix.size()), prefix)) {
    return false;
  }
  entry.remove_prefix(prefix.size());
  if (entry.size() < 4) return false;
  const std::string_view suffix = entry.substr(entry.size() - 4);
  if (!sameName(suffix, ".tmp") && !sameName(suffix, ".old")) return false;
  entry.remove_suffix(4);
  const std::size_t dot = entry.find('.');
  return dot != std::string_view::npos && allDigits(entry.substr(0, dot)) &&
         allDigits(entry.substr(dot + 1));
}

// Deletes what a writer of path that was killed part-way left beside it.
void clearSideFiles(std::string_view path) {
  const std::string dir = path::dir(path), base = path::base(path);
  auto entries = listDirectory(dir);
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) && isSideName(e.name, base)) {
      (void)removeFile(path::join({dir, e.name}));
    }
  }
}

struct SideFile {
  std::wstring path;  // for the system calls
  std::string shown;  // for the messages
};

bool present(const std::wstring& w) {
  return GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A new file beside `beside` holding data, flushed and closed; nothing is left behind
// when that fails.
base::Result<SideFile> writeSideFile(std::string_view beside, std::string_view data,
                                     DWORD attributes) {
  SideFile side;
  UniqueFile f;
  for (unsigned attempt = 0; !f; ++attempt) {
    side.shown = sideName(beside, attempt, ".tmp");
    side.path = longPath(side.shown);
    f.reset(
        CreateFileW(side.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!f && (GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
      return base::unexpected(lastError("open", side.shown));
    }
  }
  auto discard = [&](base::Error e) -> base::Result<SideFile> {
    f.reset();
    DeleteFileW(side.path.c_str());
    return base::unexpected(std::move(e));
  };
  if (auto w = writeAll(f.get(), side.shown, data); !w) return discard(w.error());
  if (!FlushFileBuffers(f.get())) return discard(lastError("write", side.shown));
  return side;
}

// A name beside `beside` that nothing uses yet.
base::Result<SideFile> freeSideName(std::string_view beside) {
  for (unsigned attempt = 0; attempt <= 100; ++attempt) {
    SideFile side{{}, sideName(beside, attempt, ".old")};
    side.path = longPath(side.shown);
    if (present(side.path)) continue;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) break;
    return side;
  }
  return base::unexpected(lastError("open", sideName(beside, 0, ".old")));
}

// What a path leads to once every link on the way is followed.
struct Target {
  std::wstring path;  // final path name, \\?\ form
  DWORD attributes = 0;
  DWORD names = 1;  // hard links
};

// The existing file at path, opened through any link; ERROR_FILE_NOT_FOUND and the like
// when there is none.
base::Result<Target> resolve(std::string_view path) {
  UniqueFile f(CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(f.get(), &info)) return base::unexpected(lastError("open", path));
  auto final = finalPathName(f.get());
  if (!final) {
    // Not every system names every file (Wine stops at 260 characters). A file that is no
    // link's target can still be written at path itself; a link is never overwritten.
    if (!opensItself(f.get(), path)) {
      return base::unexpected(osError("open", path, final.error().code));
    }
    final = longPath(path);
  }
  return Target{std::move(*final), info.dwFileAttributes, info.nNumberOfLinks};
}

// How messages name the target: as the caller's path when that is where the file lies,
// else by its own path (a link led elsewhere).
std::string shownTarget(std::string_view path, const std::wstring& final) {
  const std::string real = userPath(final);
  return sameName(wide(path::clean(path)), wide(real)) ? std::string(path) : real;
}

// A file that appears meanwhile, or a link that leads nowhere, is not replaced: the rename
// takes only a free name. With expected, a file that appeared is a change.
base::Status createNew(std::string_view path, std::string_view data, const Expected* expected) {
  auto temp = writeSideFile(path, data, FILE_ATTRIBUTE_NORMAL);
  if (!temp) return base::unexpected(temp.error());
  const std::wstring at = longPath(path);
  if (expected && expected->hooks) expected->hooks->beforeSwap();
  if (!MoveFileExW(temp->path.c_str(), at.c_str(), MOVEFILE_WRITE_THROUGH)) {
    base::Error err = lastError("rename", path);
    DeleteFileW(temp->path.c_str());
    if (expected && !holds(at, std::nullopt)) return changed(path);
    return base::unexpected(std::move(err));
  }
  return {};
}

// Deletes the file the swap replaced, now at backup, when it still holds content: opened
// sharing nothing, no one can write it between the comparison and the delete. A program
// that kept it open (for a moment: a reader, a virus scanner) is waited for up to a second.
// False when it holds other bytes, or stays open: another program wrote, or may still.
bool deleteIfStill(const std::wstring& backup, std::string_view content) {
  UniqueFile f;
  for (int attempt = 0; attempt < 10 && !f; ++attempt) {
    if (attempt > 0) Sleep(100);
    f.reset(CreateFileW(backup.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr));
    if (!f && GetLastError() != ERROR_SHARING_VIOLATION) return false;
  }
  if (!f) return false;
  auto now = readRest(f.get(), {}, content.size(), content.size());
  if (!now || *now != content) return false;
  return static_cast<bool>(deleteByHandle(f.get(), FILE_ATTRIBUTE_NORMAL, {}));
}

// The attributes a new file takes over from the one it replaces.
DWORD keptAttributes(const Target& t) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD kept = t.attributes & kKept;
  return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

// ReplaceFileW gives the new file the old one's security descriptor, attributes and
// identity. The old file goes to a backup name first, so no failure can lose it.
base::Status replaceTarget(const Target& t, const std::string& shown, std::string_view data,
                           const Expected* expected) {
  // Set here as well: not every implementation of ReplaceFileW carries the attributes.
  auto temp = writeSideFile(shown, data, keptAttributes(t));
  if (!temp) return base::unexpected(temp.error());
  auto backup = freeSideName(shown);
  if (!backup || (expected && !holds(t.path, expected->content))) {
    DeleteFileW(temp->path.c_str());
    if (!backup) return base::unexpected(backup.error());
    return changed(shown);
  }
  if (expected && expected->hooks) expected->hooks->beforeSwap();
  if (ReplaceFileW(t.path.c_str(), temp->path.c_str(), backup->path.c_str(), 0, nullptr, nullptr)) {
    if (!expected) {
      DeleteFileW(backup->path.c_str());
      return {};
    }
    if (expected->hooks) expected->hooks->afterSwap();
    // No call compares and swaps in one step, so the old file is looked at once more: a save
    // that came after the comparison above went into it, or went in under the name and was
    // swapped out. Its bytes go back in place of ours.
    if (deleteIfStill(backup->path, *expected->content)) return {};
    if (!MoveFileExW(backup->path.c_str(), t.path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      base::Error err = lastError("rename", shown);
      err.text += " (another program's content is in " + backup->shown + ")";
      return base::unexpected(std::move(err));
    }
    return changed(shown);
  }
  base::Error err = lastError("rename", shown);
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves the old file under the backup name.
  if (!present(t.path) && present(backup->path)) {
    MoveFileExW(backup->path.c_str(), t.path.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  if (present(t.path)) {
    DeleteFileW(temp->path.c_str());
    if (present(backup->path)) DeleteFileW(backup->path.c_str());
    return base::unexpected(std::move(err));
  }
  // Nothing stands under the name: keep what is left and say where.
  err.text += present(backup->path) ? " (the previous content is in " + backup->shown + ")"
                                    : " (the new content is in " + temp->shown + ")";
  return base::unexpected(std::move(err));
}

base::Status overwrite(HANDLE h, std::string_view shown, std::string_view data) {
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    return base::unexpected(lastError("write", shown));
  }
  if (auto w = writeAll(h, shown, data); !w) return w;
  if (!FlushFileBuffers(h)) return base::unexpected(lastError("write", shown));
  return {};
}

// A file with several names (hard links) keeps them all only when written in place. A full
// copy of the old bytes goes beside it first, and they are written back if the new ones
// cannot be. The handle shares no writing, so once it is open and found unchanged, no one
// else writes the file until it is done.
base::Status rewriteInPlace(const Target& t, const std::string& shown, std::string_view data,
                            const Expected* expected) {
  UniqueFile f(CreateFileW(t.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!f) return base::unexpected(lastError("open", shown));
  auto read = readRest(f.get(), shown, static_cast<std::uint64_t>(-1), 0);
  if (!read) return base::unexpected(read.error());
  const std::string& old = *read;
  if (expected && old != expected->content) return changed(shown);
  auto backup = writeSideFile(shown, old, FILE_ATTRIBUTE_NORMAL);
  if (!backup) return base::unexpected(backup.error());
  if (auto put = overwrite(f.get(), shown, data); !put) {
    base::Error err = put.error();
    if (overwrite(f.get(), shown, old)) {
      f.reset();
      DeleteFileW(backup->path.c_str());
    } else {
      err.text += " (the previous content is in " + backup->shown + ")";
    }
    return base::unexpected(std::move(err));
  }
  f.reset();
  DeleteFileW(backup->path.c_str());
  return {};
}

}  // namespace

base::Status replaceFile(std::string_view path, std::string_view data, const Expected* expected) {
  auto target = resolve(path);
  if (!target) {
    if (!isNotFound(target.error())) return base::unexpected(target.error());
    // Gone since it was read: that was another program's work too.
    if (expected && expected->content) return changed(path);
    return createNew(path, data, expected);
  }
  const std::string shown = shownTarget(path, target->path);
  if (target->attributes & FILE_ATTRIBUTE_READONLY) {
    return base::unexpected(osError("open", shown, ERROR_ACCESS_DENIED));
  }
  if (target->names > 1) return rewriteInPlace(*target, shown, data, expected);
  return replaceTarget(*target, shown, data, expected);
}

base::Status swapInFile(std::string_view path, std::string_view data) {
  clearSideFiles(path);
  {
    // Asked for as a write over the file would be, so that a file in use or read-only is
    // refused as before: a rename would take a running program's name away (Wine lets it).
    UniqueFile f(CreateFileW(longPath(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
      base::Error err = lastError("open", path);
      if (!isNotFound(err)) return base::unexpected(std::move(err));
    }
  }
  auto target = resolve(path);
  if (!target) {
    if (!isNotFound(target.error())) return base::unexpected(target.error());
    return createNew(path, data, nullptr);
  }
  // One rename that replaces the old file is one step for the file system, where
  // ReplaceFileW is several, between which the name would stand empty. Every name of a file
  // with several (hard links) but this one keeps the old file.
  const std::string shown = shownTarget(path, target->path);
  auto temp = writeSideFile(shown, data, keptAttributes(*target));
  if (!temp) return base::unexpected(temp.error());
  if (!MoveFileExW(temp->path.c_str(), target->path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    base::Error err = lastError("rename", shown);
    DeleteFileW(temp->path.c_str());
    return base::unexpected(std::move(err));
  }
  return {};
}

base::Status copyFile(std::string_view source, std::string_view destination) {
  auto data = readFile(source);
  if (!data) return base::unexpected(data.error());
  return swapInFile(destination, *data);
}

base::Status createEmptyFileIfMissing(std::string_view path) {
  UniqueFile f(CreateFileW(longPath(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f && GetLastError() != ERROR_FILE_EXISTS) return base::unexpected(lastError("open", path));
  return {};
}

namespace {

// Deletes a file; a read-only attribute is cleared, and put back if that fails too.
base::Status removeEntry(const std::wstring& w, std::string_view path) {
  if (DeleteFileW(w.c_str())) return {};
  base::Error err = lastError("remove", path);
  if (err.code != ERROR_ACCESS_DENIED) return base::unexpected(std::move(err));
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY)) {
    return base::unexpected(std::move(err));
  }
  if (!SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return base::unexpected(std::move(err));
  }
  if (DeleteFileW(w.c_str())) return {};
  err = lastError("remove", path);
  SetFileAttributesW(w.c_str(), attrs);
  return base::unexpected(std::move(err));
}

}  // namespace

base::Status removeFile(std::string_view path) { return removeEntry(longPath(path), path); }

namespace {

// FileDispositionInfoEx and its flags (Windows 10 1607; read-only files from 1809).
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosix = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

bool setDisposition(HANDLE h) {
  FILE_DISPOSITION_INFO d{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d);
}

}  // namespace

base::Status deleteByHandle(void* h, std::uint32_t attributes, std::string_view shown) {
  // POSIX semantics take the name away at once, even while others still have it open.
  FILE_DISPOSITION_INFO_EX ex{kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly};
  if (SetFileInformationByHandle(h, kDispositionInfoEx, &ex, sizeof ex)) return {};
  DWORD code = GetLastError();
  // Older systems, other file systems and Wine know only the plain disposition.
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_NOT_SUPPORTED) {
    return base::unexpected(osError("remove", shown, code));
  }
  if (setDisposition(h)) return {};
  code = GetLastError();
  if (code != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return base::unexpected(osError("remove", shown, code));
  }
  // Zero times leave them as they are.
  FILE_BASIC_INFO basic{};
  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  basic.FileAttributes = writable ? writable : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
    return base::unexpected(osError("remove", shown, code));
  }
  if (setDisposition(h)) return {};
  code = GetLastError();
  basic.FileAttributes = attributes;
  SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  return base::unexpected(osError("remove", shown, code));
}

}  // namespace sys
