// Files that stand in beside another while it is replaced: their names, writing them,
// clearing what a killed run left, and the file a path leads to. Shared by the swap of
// programs (swap.h) and the replace of the settings file (replace.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// What runs right before a swap's rename, after its last comparison, and right after it,
// before the file swapped out is looked at. Setup runs nothing there; tests stand in for
// another program that writes the file then.
class SwapHooks {
 public:
  virtual void beforeSwap() = 0;
  virtual void afterSwap() = 0;

 protected:
  ~SwapHooks() = default;
};

struct SideFile {
  std::wstring path;  // for the system calls
  std::string shown;  // for the messages
};

// A name beside the file shown as `beside` for a file that stands in for it while it is
// rewritten: ".NAME.PID.N" + suffix.
std::string sideName(std::string_view beside, unsigned attempt, std::string_view suffix);

// Whether entry is a name sideName gives for the file named base, by any process.
bool isSideName(std::string_view entry, std::string_view base);

// Puts right what a writer of path killed part-way left beside it: with nothing at path, an
// old file it had set aside (".NAME.PID.N.old": only setup makes these, in lower case) goes
// back under the name, by a rename that takes only a free name; one that cannot go back yet
// stays for the next time. With clear, every other side file of path goes too.
void mendSideFiles(std::string_view path, bool clear);

// Renames from over to (both \\?\ form) in one step: with POSIX semantics, which also
// replace a file that others hold open with delete sharing (they keep reading it), else, where
// the system refuses those (before Windows 10 1709, other file systems, Wine), by the classic
// replacing rename, which is refused while anyone has the file open. 0, or the system's code.
// MOVEFILE_WRITE_THROUGH: the classic rename is on the disk when it returns; the rename by
// handle has no such flag, and the new bytes are on the disk before it, so a rename lost to a
// power cut leaves the old file.
DWORD renameReplacing(const std::wstring& from, const std::wstring& to);

// Whether anything is at w (\\?\ form).
bool present(const std::wstring& w);

// A new file beside `beside` holding data, flushed and closed; nothing is left behind
// when that fails.
base::Result<SideFile> writeSideFile(std::string_view beside, std::string_view data,
                                     DWORD attributes);

// A name beside `beside` that nothing uses yet.
base::Result<SideFile> freeSideName(std::string_view beside);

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
