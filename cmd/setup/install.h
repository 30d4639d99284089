// The install procedure: what setup does when started without -uninstall.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "console.h"

namespace setup {

// dir\name when its status can be read; else dir\name without the family prefix when that
// can be; else empty. Any status failure counts as absent.
std::string findSourceBinary(std::string_view dir, std::string_view name);

// Runs the install and returns the exit status: 0 when it finished (with or without
// warnings), 1 after a fatal failure, kInterruptedStatus when a question was broken off.
// executablePath is where setup itself runs from. stopFirst (a quiet run, which cannot ask
// anyone to close the widget) stops a running widget before the binaries are copied and
// waits for its file, when there is any binary to install.
int runInstall(Console& c, const base::Result<std::string>& executablePath, bool stopFirst = false);

}  // namespace setup
