// Programs swapped in whole: a new file beside the old one, renamed over it in one step.
#include "sys/swap.h"

#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/side_file.h"

namespace sys {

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

}  // namespace sys
