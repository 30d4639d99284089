// The few registry edits setup makes.
#pragma once

#include <string_view>

#include "base/error.h"

namespace sys {

// Deletes a value under HKEY_CURRENT_USER\subkey; a missing key or value is fine.
base::Status deleteUserValue(std::string_view subkey, std::string_view value);

}  // namespace sys
