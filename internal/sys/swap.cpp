// Programs swapped in whole: a new file beside the old one, renamed over it.
#include "sys/swap.h"

#include <string>

#include "path/path.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/side_file.h"

namespace sys {
namespace {

// The file at w opened as a write over it would be, so that a file in use or read-only is
// refused as before: a rename would take a running program's name away (Wine lets it).
base::Status openableForWrite(const std::wstring& w, std::string_view shown) {
  UniqueFile f(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return base::unexpected(lastError("open", shown));
  return {};
}

// Puts the file at from in place of the one at to (both \\?\ form), in one rename where the
// system can (renameReplacing); where a reader holds the old file and only the classic rename
// is there, through renameViaAside, after which the old file is deleted, which a reader's
// handle lets happen.
base::Status moveOver(const std::wstring& from, const std::wstring& to, const std::string& shown) {
  const DWORD code = renameReplacing(from, to);
  if (code == ERROR_ACCESS_DENIED) {
    // Held open by a reader, or just started: a running program is refused as before.
    if (auto writable = openableForWrite(to, shown); !writable) return writable;
    auto aside = renameViaAside(from, to, shown, nullptr);
    if (!aside) return base::unexpected(aside.error());
    DeleteFileW(aside->path.c_str());  // gone when its reader lets go, else cleared next time
    return {};
  }
  if (code) return base::unexpected(osError("rename", shown, code));
  return {};
}

}  // namespace

void recoverSwap(std::string_view dir, std::string_view name) {
  mendSideFiles(path::join({dir, name}));
}

base::Status swapInFile(std::string_view path, std::string_view data) {
  mendSideFiles(path);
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
