// The add-on's entry in Settings > Apps > Installed apps, and the copy of setup that the
// entry runs to remove the add-on again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "console.h"
#include "locations.h"
#include "sys/registry.h"
#include "vessik_names.h"

namespace setup {

// Under HKEY_CURRENT_USER: a per-user program, listed for this user only.
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" VESSIK_PRODUCT_CODE;

// The entry for an install in dir whose files take sizeKB kilobytes, installed on date
// (yyyymmdd). Its icon is the widget's, or the kept copy's when no widget was installed.
std::vector<sys::RegistryValue> uninstallEntryValues(std::string_view dir, bool hasWidget,
                                                     std::uint32_t sizeKB, std::string_view date);

// Copies setup, running from executablePath, into dir as the kept copy; nothing to do when
// it runs from there already.
[[nodiscard]] base::Status keepSetup(std::string_view executablePath, std::string_view dir);

// Writes the entry for the install in dir, rewriting any earlier one.
[[nodiscard]] base::Status addUninstallEntry(std::string_view dir);

// Deletes the entry; a missing one is fine.
[[nodiscard]] base::Status removeUninstallEntry();

void uninstallEntryInstallStage(Console& c, std::string_view executablePath, std::string_view dir,
                                Warnings& warnings);
void uninstallEntryUninstallStage(Console& c, Warnings& warnings);

}  // namespace setup
