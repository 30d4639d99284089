// The lock folder that programs saving a file take beside it.
#pragma once

#include <string_view>

#include "sys/handle.h"
#include "sys/sync.h"

namespace sys {

// A lock folder, as the programs that save a file take one beside it: held from its making
// until dropped, then removed, unless another program broke the lock meanwhile and made a
// folder of its own there. The handle kept to it shares everything, so another program can
// break it; where a delete waits for the last handle (Wine, older systems), the name then
// stays taken until the lock is dropped.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(UniqueFile dir) : dir_(std::move(dir)) {}
  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;
  ~FolderLock();
  bool held() const { return static_cast<bool>(dir_); }

 private:
  UniqueFile dir_;
};

// Makes the folder at path. While one stands there already, asks again every 100 ms for up
// to waitMs, then goes on without the lock, leaving the other's folder alone; also without
// it where no folder can be made (its parent is missing).
FolderLock lockFolder(std::string_view path, unsigned waitMs, WaitClock& clock);

}  // namespace sys
