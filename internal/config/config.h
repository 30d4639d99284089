// Where every program of the add-on keeps its per-user configuration.
#pragma once

#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view kOverrideVariable = "VESSIK_METER_CONFIG";
inline constexpr std::string_view kFolderName = "vessik-meter";
inline constexpr std::string_view kSessionKeyName = "session-key";

// The per-user local application-data folder: LOCALAPPDATA, or where Windows keeps that
// folder when the variable is unset or empty.
std::string LocalAppData();

// VESSIK_METER_CONFIG when set and not empty, unchanged; else LocalAppData()\vessik-meter.
std::string ConfigDir();

// ConfigDir()\session-key, normalised.
std::string SessionKeyPath();

}  // namespace config
