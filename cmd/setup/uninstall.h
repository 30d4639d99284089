// The uninstall procedure: what setup -uninstall does.
#pragma once

#include <string>

#include "base/error.h"
#include "console.h"

namespace setup {

// Runs every stage; failures are told and summarised, never fatal. executablePath is where
// setup itself runs from: when that is the kept copy, the copy goes after the process ends.
// The exit status: 0, or kInterruptedStatus when a question was broken off.
int runUninstall(Console& c, const base::Result<std::string>& executablePath);

}  // namespace setup
