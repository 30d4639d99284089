// Programs swapped in whole: a new file beside the old one, renamed over it.
#include "sys/swap.h"

#include <cstring>
#include <string>

#include "path/path.h"
#include "sys/dir.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/side_file.h"

namespace sys {
namespace {

// FileRenameInfoEx and its flags (Windows 10 1709).
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplace = 0x1;
constexpr DWORD kRenamePosix = 0x2;

// The file at w opened as a write over it would be, so that a file in use or read-only is
// refused as before: a rename would take a running program's name away (Wine lets it).
base::Status openableForWrite(const std::wstring& w, std::string_view shown) {
  UniqueFile f(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return base::unexpected(lastError("open", shown));
  return {};
}

// Renames from over to in one step that also replaces a file others hold open with delete
// sharing: POSIX semantics take the name from it, and their handles keep the old file. 0, or
// the system's code.
DWORD renamePosix(const std::wstring& from, const std::wstring& to) {
  UniqueFile f(
      CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return GetLastError();
  // Room for the header and the name; the allocation is aligned as the header needs.
  std::wstring buf(sizeof(FILE_RENAME_INFO) / sizeof(wchar_t) + to.size(), L'\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // Flags, where the older layout has ReplaceIfExists.
  const DWORD flags = kRenameReplace | kRenamePosix;
  std::memcpy(info, &flags, sizeof flags);
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), info->FileNameLength);
  if (SetFileInformationByHandle(f.get(), kRenameInfoEx, info,
                                 static_cast<DWORD>(buf.size() * sizeof(wchar_t)))) {
    return 0;
  }
  return GetLastError();
}

// Puts the file at from in place of the one at to (both \\?\ form). Without the POSIX
// rename (older systems, other file systems, Wine), one rename that replaces it, when no one
// holds it; else it is renamed aside first and deleted after, which a reader's handle lets
// happen. Between those two renames the name stands empty: a run killed there leaves the old
// file aside, and recoverSwap puts it back. MOVEFILE_WRITE_THROUGH: each of these renames is
// on the disk when the call returns. The rename by handle has no such flag; the new bytes
// are on the disk before it, so a rename lost to a power cut leaves the old program.
base::Status moveOver(const std::wstring& from, const std::wstring& to, const std::string& shown) {
  constexpr DWORD kThrough = MOVEFILE_WRITE_THROUGH;
  DWORD code = renamePosix(from, to);
  if (code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION ||
      code == ERROR_NOT_SUPPORTED) {
    code = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | kThrough)
               ? 0
               : GetLastError();
  }
  if (code == ERROR_ACCESS_DENIED) {
    // Held open by a reader, or just started: a running program is refused as before.
    if (auto writable = openableForWrite(to, shown); !writable) return writable;
    auto aside = freeSideName(shown);
    if (!aside) return base::unexpected(aside.error());
    const wchar_t* old = aside->path.c_str();
    code = 0;
    if (!MoveFileExW(to.c_str(), old, kThrough)) {
      code = GetLastError();
    } else if (!MoveFileExW(from.c_str(), to.c_str(), kThrough)) {
      code = GetLastError();
      MoveFileExW(old, to.c_str(), kThrough);
    } else {
      DeleteFileW(old);  // gone when its reader lets go, else cleared next time
    }
  }
  if (code) return base::unexpected(osError("rename", shown, code));
  return {};
}

}  // namespace

void recoverSwap(std::string_view dir, std::string_view name) {
  auto entries = listDirectory(dir);
  if (!entries) return;
  const std::wstring w = longPath(path::join({dir, name}));
  bool nameless = !present(w) && GetLastError() == ERROR_FILE_NOT_FOUND;
  for (const DirEntry& e : *entries) {
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY || !isSideName(e.name, name)) continue;
    const std::string side = path::join({dir, e.name});
    // The swap names what it sets aside so; kept for the next run when it cannot go back now.
    if (nameless && e.name.ends_with(".old")) {
      if (!MoveFileExW(longPath(side).c_str(), w.c_str(), MOVEFILE_WRITE_THROUGH)) return;
      nameless = false;
      continue;
    }
    (void)removeFile(side);
  }
}

base::Status swapInFile(std::string_view path, std::string_view data) {
  recoverSwap(path::dir(path), path::base(path));
  if (auto writable = openableForWrite(longPath(path), path);
      !writable && !isNotFound(writable.error())) {
    return writable;
  }
  auto target = resolve(path);
  if (!target) {
    if (!isNotFound(target.error())) return base::unexpected(target.error());
    return createNew(path, data, nullptr);
  }
  // Every name of a file with several (hard links) but this one keeps the old file.
  const std::string shown = shownTarget(path, target->path);
  auto temp = writeSideFile(shown, data, keptAttributes(*target));
  if (!temp) return base::unexpected(temp.error());
  if (auto moved = moveOver(temp->path, target->path, shown); !moved) {
    DeleteFileW(temp->path.c_str());
    return moved;
  }
  return {};
}

base::Status copyFile(std::string_view source, std::string_view destination) {
  auto data = readFile(source);
  if (!data) return base::unexpected(data.error());
  return swapInFile(destination, *data);
}

}  // namespace sys
