// Environment variables and the user's known folders.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// The variable's value; an unset variable reads as empty.
std::string getEnv(std::string_view name);

enum class KnownFolder { LocalAppData, RoamingAppData, Profile, ProgramFiles };

// Where Windows keeps the folder for the current user (what the matching environment
// variable normally holds); Program Files is the one of this program's own kind (x64).
base::Result<std::string> knownFolder(KnownFolder which);

// The variable's value, or the known folder when the variable is unset or empty; empty
// when neither can be had.
std::string envOrKnownFolder(std::string_view name, KnownFolder fallback);

}  // namespace sys
