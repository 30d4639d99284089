#include "config/config.h"

#include "path/path.h"
#include "sys/env.h"

namespace config {

std::string LocalAppData() {
  return sys::envOrKnownFolder("LOCALAPPDATA", sys::KnownFolder::LocalAppData);
}

std::string configDirFrom(std::string_view override, std::string_view localAppData) {
  if (!override.empty()) return std::string(override);
  return path::join({localAppData, kFolderName});
}

std::string sessionKeyPathIn(std::string_view configDir) {
  return path::join({configDir, kSessionKeyName});
}

std::string ConfigDir() {
  const std::string override = sys::getEnv(kOverrideVariable);
  if (!override.empty()) return override;
  return configDirFrom({}, LocalAppData());
}

std::string SessionKeyPath() { return sessionKeyPathIn(ConfigDir()); }

}  // namespace config
