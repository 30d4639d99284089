// Removing the kept copy of setup when it is the program that runs the uninstall.
//
// Windows deletes no file of a running program, so the kept copy goes right after this
// process ends, through a helper: a copy of the program in the temporary folder, started
// detached and with an internal command line. The helper
//   - runs in the system folder, so that it never holds the install folder open;
//   - waits for the uninstaller's process to end (a handle it inherits, so it cannot miss
//     the end or wait for a stranger that took over the process id), which leaves the
//     uninstaller's exit status to whoever waits for it, and closes that handle at once:
//     Windows keeps a program's image while a handle to its process is open;
//   - deletes the kept copy and then the install directory, the latter only when it is
//     empty; it gets both as inherited handles, finds their current paths from them and
//     deletes an entry only while it is still the same file (never through a link);
//   - keeps a handle to the run's named mutex, so a new setup waits until it is done.
// The helper's own file is opened for delete-on-close before the helper starts, and only
// the helper keeps that handle; the system closes it when the helper ends, and then the
// file goes. Windows 10 and 11 let a program run from such a file (the handle has no write
// access), and delete it once its process and the last handle are gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace setup {

// Starts the helper that deletes keptCopy, the running program, once this process has
// ended, and installDir after it when that is empty then.
[[nodiscard]] base::Status removeKeptCopyAfterExit(std::string_view keptCopy,
                                                   std::string_view installDir);

// The helper's command line: a first argument no user types and four handle values. Any
// other command line is parsed as ever.
struct RemovalHelper {
  void* process = nullptr;
  void* keptCopy = nullptr;
  void* installDir = nullptr;
  void* instanceLock = nullptr;  // may be null
};
std::optional<RemovalHelper> removalHelperArgs(const std::vector<std::string>& args);

// What the helper does; the status is of no use to anyone.
int runRemovalHelper(const RemovalHelper& h);

// Deletes root with everything below it except keep and the folders that lead to it, as the
// configuration folder is deleted while the kept copy in it still runs. When keep does not
// lie below root, the whole of root goes.
[[nodiscard]] base::Status removeAllExcept(std::string_view root, std::string_view keep);

}  // namespace setup
