// Files beside the one being replaced, and the file a path leads to.
#include "sys/side_file.h"

#include <vector>

#include "path/path.h"
#include "sys/dir.h"
#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace sys {

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A name beside the file shown as `beside` for a file that stands in for it while it is
// rewritten: ".NAME.PID.N" + suffix.
std::string sideName(std::string_view beside, unsigned attempt, std::string_view suffix) {
  return path::join({path::dir(beside), "." + path::base(beside) + "." +
                                            std::to_string(GetCurrentProcessId()) + "." +
                                            std::to_string(attempt) + std::string(suffix)});
}

// Whether anything is at w (\\?\ form).
bool present(const std::wstring& w) {
  return GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool isSideName(std::string_view entry, std::string_view base) {
  const std::string prefix = "." + std::string(base) + ".";
  if (entry.size() <= prefix.size() || !sameName(entry.substr(0, prefix.size()), prefix)) {
    return false;
  }
  entry.remove_prefix(prefix.size());
  if (entry.size() < 4) return false;
  const std::string_view suffix = entry.substr(entry.size() - 4);
  if (!sameName(suffix, ".tmp") && !sameName(suffix, ".old") && !sameName(suffix, ".bak")) {
    return false;
  }
  entry.remove_suffix(4);
  const std::size_t dot = entry.find('.');
  return dot != std::string_view::npos && allDigits(entry.substr(0, dot)) &&
         allDigits(entry.substr(dot + 1));
}

namespace {

// Puts the bytes kept at side back under path (missing: whether nothing is there); false
// when they cannot go back yet.
bool putBack(const std::wstring& side, const std::wstring& path, bool missing) {
  if (missing) return MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
  UniqueFile kept(CreateFileW(side.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (!kept) return false;
  auto bytes = readRest(kept.get(), {}, static_cast<std::uint64_t>(-1), 0);
  UniqueFile f(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr));
  return bytes && f && overwrite(f.get(), {}, *bytes) &&
         deleteByHandle(kept.get(), FILE_ATTRIBUTE_NORMAL, {});
}

}  // namespace

void mendSideFiles(std::string_view path) {
  const std::string dir = path::dir(path), base = path::base(path);
  auto entries = listDirectory(dir);
  if (!entries) return;
  const std::wstring w = longPath(path);
  bool missing = !present(w) && GetLastError() == ERROR_FILE_NOT_FOUND;
  for (const DirEntry& e : *entries) {
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY || !isSideName(e.name, base)) continue;
    const std::wstring side = longPath(path::join({dir, e.name}));
    if (e.name.ends_with(".bak") || (missing && e.name.ends_with(".old"))) {
      if (putBack(side, w, missing)) missing = false;
      continue;
    }
    (void)removeFile(path::join({dir, e.name}));
  }
}

DWORD renameReplacing(const std::wstring& from, const std::wstring& to) {
  // FileRenameInfoEx and its flags (Windows 10 1709).
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplace = 0x1, kPosix = 0x2;
  UniqueFile f(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING, 0,
                           nullptr));
  if (f) {
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->Flags = kReplace | kPosix;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    to.copy(info->FileName, to.size());
    if (SetFileInformationByHandle(f.get(), kRenameInfoEx, info, static_cast<DWORD>(buf.size()))) {
      return 0;
    }
  }
  const DWORD code = f ? GetLastError() : ERROR_INVALID_PARAMETER;
  f.reset();
  // Systems without it say so as a bad parameter or an unknown call; any other refusal is
  // the classic rename's too.
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_NOT_SUPPORTED) {
    return code;
  }
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return GetLastError();
}

base::Result<SideFile> renameViaAside(const std::wstring& from, const std::wstring& to,
                                      const std::string& shown, SwapHooks* hooks) {
  auto aside = freeSideName(shown);
  if (!aside) return aside;
  if (!MoveFileExW(to.c_str(), aside->path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return base::unexpected(lastError("rename", shown));
  }
  if (hooks) hooks->setAside();
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    base::Error err = lastError("rename", shown);
    // Put back; where even that fails, the next run does (mendSideFiles).
    MoveFileExW(aside->path.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return base::unexpected(std::move(err));
  }
  return aside;
}

base::Result<SideFile> writeSideFile(std::string_view beside, std::string_view data,
                                     DWORD attributes, std::string_view suffix) {
  SideFile side;
  UniqueFile f;
  for (unsigned attempt = 0; !f; ++attempt) {
    side.shown = sideName(beside, attempt, suffix);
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

base::Result<SideFile> freeSideName(std::string_view beside, std::string_view suffix) {
  for (unsigned attempt = 0; attempt <= 100; ++attempt) {
    SideFile side{{}, sideName(beside, attempt, suffix)};
    side.path = longPath(side.shown);
    if (present(side.path)) continue;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) break;
    return side;
  }
  return base::unexpected(lastError("open", sideName(beside, 0, suffix)));
}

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

std::string shownTarget(std::string_view path, const std::wstring& final) {
  const std::string real = userPath(final);
  return sameName(wide(path::clean(path)), wide(real)) ? std::string(path) : real;
}

DWORD keptAttributes(const Target& t) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD kept = t.attributes & kKept;
  return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

base::Status createNew(std::string_view path, std::string_view data, SwapHooks* hooks) {
  auto temp = writeSideFile(path, data, FILE_ATTRIBUTE_NORMAL);
  if (!temp) return base::unexpected(temp.error());
  if (hooks) hooks->beforeSwap();
  if (!MoveFileExW(temp->path.c_str(), longPath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    base::Error err = lastError("rename", path);
    DeleteFileW(temp->path.c_str());
    return base::unexpected(std::move(err));
  }
  return {};
}

}  // namespace sys
