#include "sys/registry.h"

#include <windows.h>

#include "sys/error.h"
#include "sys/handle.h"
#include "sys/wide.h"

namespace sys {

base::Status deleteUserValue(std::string_view subkey, std::string_view value) {
  HKEY raw = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, wide(subkey).c_str(), 0, KEY_SET_VALUE, &raw);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return base::unexpected(osError("open", subkey, rc));
  UniqueRegKey key(raw);
  rc = RegDeleteValueW(key.get(), wide(value).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return base::unexpected(osError("remove", value, rc));
  }
  return {};
}

}  // namespace sys
