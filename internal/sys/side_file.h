// Files that stand in beside another while it is replaced: their names, writing them,
// clearing what a killed run left, and the file a path leads to. Shared by the swap of
// programs (swap.h) and the replace of the settings file (replace.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// The moments of a swap where tests stop it or act: right before its rename, after its last
// comparison; right after the old file got a further name beside it; where the one
// replacing rename is refused, right after the old file was renamed aside; and right after
// the swap, before the file swapped out is looked at. Setup runs nothing there; tests stand
// in for another program that writes the file then, or end the run.
class SwapHooks {
 public:
  virtual void beforeSwap() {}
  virtual void linked() {}
  virtual void setAside() {}
  virtual void afterSwap() {}

 protected:
  ~SwapHooks() = default;
};

struct SideFile {
  std::wstring path;  // for the system calls
  std::string shown;  // for the messages
};

// Whether entry is a name sideName gives for the file named base, by any process, with one
// of the suffixes setup gives: ".tmp" (new bytes), ".old" (the old file), ".bak" (bytes that
// belong under the name).
bool isSideName(std::string_view entry, std::string_view base);

// Puts right what a writer of path killed part-way, or failed twice over, left beside it,
// before anything else is done with path: with nothing at path, an old file it had set aside
// (".old": only setup makes these, in lower case) goes back under the name, by a rename that
// takes only a free name; bytes it kept to put back (".bak") go back under the name, written
// over the file there in place (so that all its hard links see them) or renamed in where none
// is. What cannot go back yet stays for the next time; every other side file of path goes.
void mendSideFiles(std::string_view path);

// Renames from over to (both \\?\ form) in one step: with POSIX semantics, which also
// replace a file that others hold open with delete sharing (they keep reading it), else, where
// the system refuses those (before Windows 10 1709, other file systems, Wine), by the classic
// replacing rename, which is refused while anyone has the file open. 0, or the system's code.
// MOVEFILE_WRITE_THROUGH: the classic rename is on the disk when it returns; the rename by
// handle has no such flag, and the new bytes are on the disk before it, so a rename lost to a
// power cut leaves the old file.
DWORD renameReplacing(const std::wstring& from, const std::wstring& to);

// Whether renameReplacing's code says only that another program holds the file open.
inline bool isHeldOpen(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// Puts from in place of to (both \\?\ form, to shown as shown) by two renames, where one
// cannot: to goes aside under a free ".old" name beside it, hooks->setAside runs, and from
// goes in. The one moment without the name, which mendSideFiles puts right if the run ends
// there; on a failure the old file goes back. The old file's side name.
base::Result<SideFile> renameViaAside(const std::wstring& from, const std::wstring& to,
                                      const std::string& shown, SwapHooks* hooks);

// A new file beside `beside` holding data, flushed and closed, under a side name with
// suffix; nothing is left behind when that fails.
base::Result<SideFile> writeSideFile(std::string_view beside, std::string_view data,
                                     DWORD attributes, std::string_view suffix = ".tmp");

// A side name beside `beside` with suffix that nothing uses yet.
base::Result<SideFile> freeSideName(std::string_view beside, std::string_view suffix = ".old");

// What a path leads to once every link on the way is followed.
struct Target {
  std::wstring path;  // final path name, \\?\ form
  DWORD attributes = 0;
  DWORD names = 1;  // hard links
};

// The existing file at path, opened through any link; ERROR_FILE_NOT_FOUND and the like
// when there is none.
base::Result<Target> resolve(std::string_view path);

// How messages name the target: as the caller's path when that is where the file lies,
// else by its own path (a link led elsewhere).
std::string shownTarget(std::string_view path, const std::wstring& final);

// The attributes a new file takes over from the one it replaces.
DWORD keptAttributes(const Target& t);

// Puts data at path as a new file, by a rename that takes only a free name: a file that
// appears meanwhile, or a link that leads nowhere, is not replaced. hooks->beforeSwap runs
// right before the rename.
base::Status createNew(std::string_view path, std::string_view data, SwapHooks* hooks);

}  // namespace sys
