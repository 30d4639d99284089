// One setup at a time per install directory.
//
// A run holds a named mutex in the session's Local\ namespace for its whole length; a second
// run that finds the name taken waits up to 10 seconds for it (the removal helper of an
// uninstall that just ended may still hold it), then changes nothing and ends with status
// 1618, which deployment tools read as "another installation is in progress". The name
// comes from the install directory the run works on, so only runs on the same files exclude
// each other (for one user that is every run: the directory follows LOCALAPPDATA), while
// runs for other profiles, such as tests in sandboxes, stay independent.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/handle.h"
#include "sys/sync.h"

namespace setup {

inline constexpr int kAlreadyRunningStatus = 1618;  // ERROR_INSTALL_ALREADY_RUNNING
inline constexpr std::string_view kAlreadyRunning = "Setup is already running.";

// "Local\VessikMeterSetup-" and 16 hexadecimal digits: a 64-bit FNV-1a hash of the
// directory's full path in upper case, so that spellings of one folder that differ only in
// case, separators or "." and ".." share one name.
std::string instanceLockName(std::string_view installDir);

// Takes the name for installDir, asking again every 100 ms while another run has it; fails
// with ERROR_ALREADY_EXISTS when it is still taken after 10 seconds on clock.
[[nodiscard]] base::Result<sys::UniqueKernel> claimInstance(
    std::string_view installDir, sys::WaitClock& clock = sys::systemClock());

}  // namespace setup
