// Values and keys under HKEY_CURRENT_USER: written, and deleted with a missing one fine.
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

namespace {

std::string shown(std::string_view subkey) { return "HKCU\\" + std::string(subkey); }

}  // namespace

base::Status writeUserValues(std::string_view subkey, const std::vector<RegistryValue>& values) {
  HKEY raw = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, wide(subkey).c_str(), 0, nullptr, 0,
                               KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return base::unexpected(osError("create", shown(subkey), rc));
  UniqueRegKey key(raw);
  for (const RegistryValue& v : values) {
    const std::wstring name = wide(v.name);
    if (const auto* text = std::get_if<std::string>(&v.data)) {
      const std::wstring w = wide(*text);
      rc = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    } else {
      const DWORD n = std::get<std::uint32_t>(v.data);
      rc = RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n),
                          sizeof n);
    }
    if (rc != ERROR_SUCCESS) {
      return base::unexpected(osError("write", shown(subkey) + "\\" + v.name, rc));
    }
  }
  return {};
}

base::Status deleteUserKey(std::string_view subkey) {
  const LSTATUS rc = RegDeleteTreeW(HKEY_CURRENT_USER, wide(subkey).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return base::unexpected(osError("remove", shown(subkey), rc));
  }
  return {};
}

}  // namespace sys
