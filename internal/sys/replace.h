// The settings file replaced in one step, through links and hard links, and only while it
// still holds what was read; what a replace killed part-way left; the lock folder that the
// programs writing the file share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/identity.h"
#include "sys/side_file.h"
#include "sys/sync.h"

namespace sys {

// The moments of a replace beyond those of a swap, where tests stop it or act: right after
// the old file got its further name beside it, and, where the one replacing rename is
// refused, right after the old file was renamed aside.
class ReplaceHooks : public SwapHooks {
 public:
  virtual void linked() {}
  virtual void setAside() {}

 protected:
  ~ReplaceHooks() = default;
};

// What replaceFile must still find at the path: the bytes that were read there, or with
// none, no file at all. The waits run on clock (none: the system's).
struct Expected {
  std::optional<std::string_view> content;
  ReplaceHooks* hooks = nullptr;
  WaitClock* clock = nullptr;
};

// Replaces the content of the file at path with data, so that at every moment the name
// holds the old bytes or the new ones. An existing file is found through any link first and
// its target is replaced, so the link stays a link: a temporary file beside the target is
// written and flushed with the target's attributes, the old file gets a further name beside
// it (a hard link), and one rename puts the new file in its place; others may hold the old
// file open for reading meanwhile. Where that rename is refused (a program holds the file
// open and the system has no POSIX rename, or the file system has no hard links), the old
// file is renamed aside first and the new one in after it: the name then stands empty for a
// moment, which mendKilledReplace puts right if the run ends there. A target with several
// hard links is rewritten in place after a full copy of it is put beside it, so every name
// keeps the file. A failure leaves the old content and nothing beside it; a success clears
// what earlier replaces left beside it. A read-only target is refused, as a direct write
// would be. Messages name path, or the target where a link led elsewhere and the failure is
// the target's.
//
// With expected, the file must still hold what was read (no file: still none), by content:
// a file's times are not reliable until the handle that wrote it is closed. It is compared
// just before the swap; for an in-place write, once the write's own handle keeps other
// writers out; for a new file, by a rename that takes only a free name. After the swap the
// old file is compared once more under each name it has beside the target, through a handle
// that shares only reading, before that name is deleted: a program that had it open may have
// written to it after the swap. A program that holds it open for writing is waited for up to
// a second. On any difference, or a writer that stays, the other program's bytes stay (put
// back in place) and the failure reads "write PATH: the file was changed meanwhile" (PATH
// named as above), for which isChanged holds.
base::Status replaceFile(std::string_view path, std::string_view data,
                         const Expected* expected = nullptr);

// The code of replaceFile's refusal of a file that changed since it was read: an
// application's own code has bit 29 set, which no system code has.
inline constexpr std::uint32_t kErrorChanged = 1u << 29;
inline bool isChanged(const base::Error& e) { return e.code == kErrorChanged; }

// Puts right what a replace of path killed part-way left beside it: with nothing at path,
// an old file it had set aside (".NAME.PID.N.old", a side name of exactly that pattern) goes
// back under the name. Nothing else is touched; the rest goes with the next replace. (A
// further name a killed replace left to the file there makes the next replace one of a file
// with hard links: written in place, after which the name goes.)
void mendKilledReplace(std::string_view path);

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
