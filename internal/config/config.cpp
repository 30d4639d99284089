// The configuration folder and session-key file: the override variable, else LOCALAPPDATA.
#include "config/config.h"

#include "path/path.h"
#include "sys/env.h"

namespace config {

std::string LocalAppData() {
  return sys::envOrKnownFolder("LOCALAPPDATA", sys::KnownFolder::LocalAppData);
}

std::string ConfigDir() {
  const std::string override = sys::getEnv(kOverrideVariable);
  if (!override.empty()) return override;
  return path::join({LocalAppData(), kFolderName});
}

std::string SessionKeyPath() { return path::join({ConfigDir(), kSessionKeyName}); }

}  // namespace config
