// The statusLine entry of Claude Code's user settings file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "console.h"
#include "locations.h"

namespace setup {

// USERPROFILE (or the profile folder) joined with ".claude" and "settings.json".
std::string claudeSettingsPath();

// Sets statusLine to {"type": "command", "command": ...}, keeping every other setting.
// A file that cannot be read or parsed is left untouched.
base::Status configureClaudeCode(std::string_view commandPath);

// Removes statusLine; a missing file or a file without the key is not written.
base::Status removeClaudeCodeSetting();

void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings);
void claudeUninstallStage(Console& c, Warnings& warnings);

}  // namespace setup
