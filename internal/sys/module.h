// The running executable and libraries loaded on demand.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

// The full path of the running executable as the system reports it (links are not
// resolved); long paths included. The error text is the system's message alone.
base::Result<std::string> executablePath();

// The bytes of the running executable's RCDATA resource of that name (names are compared
// in upper case, as the resource compiler stores them); they stay mapped as long as the
// process runs. None when the image carries no such resource.
std::optional<std::string_view> ownResource(std::string_view name);

// Loads a library from the system folder only, never through the search path, so a
// planted copy beside the executable is never picked up.
base::Result<UniqueModule> loadSystemLibrary(const wchar_t* name);

}  // namespace sys
