// A lock folder: made, held through a handle to it, and removed only while it is ours.
#include "sys/lock_folder.h"

#include "sys/identity.h"
#include "sys/long_path.h"

namespace sys {

FolderLock lockFolder(std::string_view path, unsigned waitMs, WaitClock& clock) {
  const std::uint64_t end = clock.nowMs() + waitMs;
  while (!CreateDirectoryW(longPath(path).c_str(), nullptr)) {
    if (GetLastError() != ERROR_ALREADY_EXISTS || clock.nowMs() >= end) return {};
    clock.sleepMs(100);
  }
  auto dir = openIdentity(path, false);
  return dir ? FolderLock(std::move(*dir)) : FolderLock();
}

// Only while the path still leads to the folder made: another program's stays.
FolderLock::~FolderLock() {
  if (dir_) (void)removeIdentified(dir_.get(), true);
}

}  // namespace sys
