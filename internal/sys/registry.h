// The few registry edits setup makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace sys {

// Deletes a value under HKEY_CURRENT_USER\subkey; a missing key or value is fine.
base::Status deleteUserValue(std::string_view subkey, std::string_view value);

// A named value: text (REG_SZ) or a number (REG_DWORD).
struct RegistryValue {
  std::string name;
  std::variant<std::string, std::uint32_t> data;
};

// Creates HKEY_CURRENT_USER\subkey when missing and sets each value, in order; other
// values of the key stay as they are.
[[nodiscard]] base::Status writeUserValues(std::string_view subkey,
                                           const std::vector<RegistryValue>& values);

// Deletes HKEY_CURRENT_USER\subkey with everything in it; a missing key is fine.
[[nodiscard]] base::Status deleteUserKey(std::string_view subkey);

}  // namespace sys
