#include "sys/fs.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "path/path.h"
#include "sys/error.h"
#include "sys/handle.h"
#include "sys/wide.h"

namespace sys {

bool FileInfo::isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool FileInfo::isReadOnly() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
bool FileInfo::isReparsePoint() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

base::Result<FileInfo> stat(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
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
    if (CreateDirectoryW(wide(*it).c_str(), nullptr)) continue;
    base::Error err = lastError("mkdir", *it);
    // Someone else may have made it meanwhile.
    if (auto info = stat(*it); info && info->isDirectory()) continue;
    return base::unexpected(std::move(err));
  }
  return {};
}

base::Result<std::string> readFile(std::string_view path, std::uint64_t limit) {
  // Backup semantics lets a directory open, so it fails at the read like any other
  // unreadable entry instead of as "access denied".
  UniqueFile f(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(f.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return base::unexpected(osError("read", path, ERROR_INVALID_FUNCTION));
  }
  // The size now: refused early when over the limit, and room for it made at once. A file
  // that grows while it is read is held to the limit as well.
  const std::uint64_t size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  if (size > limit) return base::unexpected(osError("read", path, ERROR_FILE_TOO_LARGE));
  std::string data;
  data.reserve(static_cast<std::size_t>(size));
  char buf[64 * 1024];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) {
      return base::unexpected(lastError("read", path));
    }
    if (got == 0) break;
    if (got > limit - data.size()) {
      return base::unexpected(osError("read", path, ERROR_FILE_TOO_LARGE));
    }
    data.append(buf, got);
  }
  return data;
}

bool isTooLarge(const base::Error& e) { return e.code == ERROR_FILE_TOO_LARGE; }

namespace {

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

}  // namespace

base::Status writeFile(std::string_view path, std::string_view data) {
  // OPEN_ALWAYS and an explicit truncation keep an existing file's attributes;
  // CREATE_ALWAYS would replace them.
  UniqueFile f(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  if (!SetEndOfFile(f.get())) return base::unexpected(lastError("write", path));
  return writeAll(f.get(), path, data);
}

base::Status replaceFile(std::string_view target, std::string_view data) {
  if (auto info = stat(target); info && info->isReadOnly()) {
    return base::unexpected(osError("open", target, ERROR_ACCESS_DENIED));
  }
  const std::string dir = path::dir(target);
  const std::string name = path::base(target);
  std::string temp;
  UniqueFile f;
  for (unsigned attempt = 0; !f; ++attempt) {
    temp = path::join({dir, "." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                                std::to_string(attempt) + ".tmp"});
    f.reset(CreateFileW(wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f && (GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
      return base::unexpected(lastError("open", temp));
    }
  }
  auto discard = [&](base::Error e) -> base::Status {
    f.reset();
    DeleteFileW(wide(temp).c_str());
    return base::unexpected(std::move(e));
  };
  if (auto w = writeAll(f.get(), temp, data); !w) return discard(w.error());
  if (!FlushFileBuffers(f.get())) return discard(lastError("write", temp));
  f.reset();
  if (!MoveFileExW(wide(temp).c_str(), wide(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return discard(lastError("rename", target));
  }
  return {};
}

base::Status createEmptyFileIfMissing(std::string_view path) {
  UniqueFile f(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f && GetLastError() != ERROR_FILE_EXISTS) return base::unexpected(lastError("open", path));
  return {};
}

namespace {

// Deletes one entry that is not descended into: a file, a file link, or a directory link
// or empty directory. A read-only attribute is cleared and put back if that fails too.
base::Status removeEntry(const std::wstring& w, std::string_view path, bool directory) {
  auto attempt = [&] { return directory ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str()); };
  if (attempt()) return {};
  base::Error err = lastError("remove", path);
  if (err.code != ERROR_ACCESS_DENIED) return base::unexpected(std::move(err));
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY)) {
    return base::unexpected(std::move(err));
  }
  if (!SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return base::unexpected(std::move(err));
  }
  if (attempt()) return {};
  err = lastError("remove", path);
  SetFileAttributesW(w.c_str(), attrs);
  return base::unexpected(std::move(err));
}

bool absent(const base::Status& s) { return !s && isNotFound(s.error()); }

}  // namespace

base::Status removeFile(std::string_view path) { return removeEntry(wide(path), path, false); }

base::Status removeAll(std::string_view root) {
  auto info = stat(root);
  if (!info) {
    if (isNotFound(info.error())) return {};
    return base::unexpected(info.error());
  }
  if (!info->isDirectory() || info->isReparsePoint()) {
    auto s = removeEntry(wide(root), root, info->isDirectory());
    return absent(s) ? base::Status{} : s;
  }
  struct Dir {
    std::string path;
    bool listed;
  };
  std::vector<Dir> stack{{std::string(root), false}};
  std::optional<base::Error> first;
  auto note = [&](base::Status s) {
    if (!s && !isNotFound(s.error()) && !first) first = s.error();
  };
  while (!stack.empty()) {
    if (stack.back().listed) {
      const std::string p = std::move(stack.back().path);
      stack.pop_back();
      note(removeEntry(wide(p), p, true));
      continue;
    }
    stack.back().listed = true;
    const std::string dir = stack.back().path;
    WIN32_FIND_DATAW fd{};
    UniqueFind find(FindFirstFileExW(wide(path::join({dir, "*"})).c_str(), FindExInfoBasic, &fd,
                                     FindExSearchNameMatch, nullptr, 0));
    if (!find) {
      base::Error e = lastError("open", dir);
      if (!isNotFound(e) && e.code != ERROR_NO_MORE_FILES && !first) first = e;
      continue;
    }
    do {
      std::wstring_view n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      const std::string child = path::join({dir, narrow(n)});
      const bool isDir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      const bool isLink = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if (isDir && !isLink) {
        stack.push_back({child, false});
      } else {
        // A junction or symbolic link goes itself; what it points to stays.
        note(removeEntry(wide(child), child, isDir));
      }
    } while (FindNextFileW(find.get(), &fd));
  }
  if (first) return base::unexpected(*first);
  return {};
}

}  // namespace sys
