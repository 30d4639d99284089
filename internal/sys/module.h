// The running executable and libraries loaded on demand.
#pragma once

#include <string>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

// The full path of the running executable as the system reports it (links are not
// resolved); long paths included. The error text is the system's message alone.
base::Result<std::string> executablePath();

// Loads a library from the system folder only, never through the search path, so a
// planted copy beside the executable is never picked up.
base::Result<UniqueModule> loadSystemLibrary(const wchar_t* name);

}  // namespace sys
