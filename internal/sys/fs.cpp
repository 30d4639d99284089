// Whole files: status, folders, reading, writing, creating, deleting.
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

base::Status overwrite(HANDLE h, std::string_view shown, std::string_view data) {
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    return base::unexpected(lastError("write", shown));
  }
  if (auto w = writeAll(h, shown, data); !w) return w;
  if (!FlushFileBuffers(h)) return base::unexpected(lastError("write", shown));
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
