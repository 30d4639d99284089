// The uninstall procedure: what setup -uninstall does.
#pragma once

#include "console.h"

namespace setup {

// Runs every stage; failures are told and summarised, never fatal.
void runUninstall(Console& c);

}  // namespace setup
