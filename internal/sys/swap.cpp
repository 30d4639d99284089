// Programs swapped in whole: a new file beside the old one, renamed over it.
#include "sys/swap.h"

#include <cstring>
#include <vector>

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
  UniqueFile f(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return GetLastError();
  const DWORD bytes = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // Flags, where the older layout has ReplaceIfExists.
  const DWORD flags = kRenameReplace | kRenamePosix;
  std::memcpy(info, &flags, sizeof flags);
  info->FileNameLength = bytes;
  std::memcpy(info->FileName, to.data(), bytes);
  if (SetFileInformationByHandle(f.get(), kRenameInfoEx, info, static_cast<DWORD>(buf.size()))) {
    return 0;
  }
  return GetLastError();
}

// Puts the file at from in place of the one at to (both \\?\ form). Without the POSIX
// rename (older systems, other file systems, Wine), one rename that replaces it, when no one
// holds it; else it is renamed aside first and deleted after, which a reader's handle lets
// happen. Between those two renames the name stands empty: a run killed there leaves the old
// file aside, and recoverSwap puts it back. MOVEFILE_WRITE_THROUGH: each rename is on the
// disk when the call returns.
base::Status moveOver(const std::wstring& from, const std::wstring& to, const std::string& shown) {
  DWORD code = renamePosix(from, to);
  if (code == 0) return {};
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_NOT_SUPPORTED) {
    return base::unexpected(osError("rename", shown, code));
  }
  constexpr DWORD kThrough = MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | kThrough)) return {};
  code = GetLastError();
  if (code != ERROR_ACCESS_DENIED) return base::unexpected(osError("rename", shown, code));
  // Held open by a reader, or just started: a running program is refused as before.
  if (auto writable = openableForWrite(to, shown); !writable) return writable;
  auto aside = freeSideName(shown);
  if (!aside) return base::unexpected(aside.error());
  if (!MoveFileExW(to.c_str(), aside->path.c_str(), kThrough)) return base::unexpected(lastError("rename", shown));
  if (!MoveFileExW(from.c_str(), to.c_str(), kThrough)) {
    base::Error err = lastError("rename", shown);
    MoveFileExW(aside->path.c_str(), to.c_str(), kThrough);
    return base::unexpected(std::move(err));
  }
  DeleteFileW(aside->path.c_str());  // gone when its reader lets go, else cleared next time
  return {};
}

}  // namespace

void recoverSwap(std::string_view path) {
  const std::string dir = path::dir(path), base = path::base(path);
  const std::wstring w = longPath(path);
  if (!present(w) && GetLastError() == ERROR_FILE_NOT_FOUND) {
    auto entries = listDirectory(dir);
    if (!entries) return;
    for (const DirEntry& e : *entries) {
      if (e.attributes & FILE_ATTRIBUTE_DIRECTORY || !isSideName(e.name, base) ||
          !sameName(std::string_view(e.name).substr(e.name.size() - 4), ".old")) {
        continue;
      }
      // Kept for the next run when it cannot go back now.
      if (!MoveFileExW(longPath(path::join({dir, e.name})).c_str(), w.c_str(),
                       MOVEFILE_WRITE_THROUGH)) {
        return;
      }
      break;
    }
  }
  clearSideFiles(path);
}

base::Status swapInFile(std::string_view path, std::string_view data) {
  recoverSwap(path);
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
