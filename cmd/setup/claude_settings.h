// The statusLine entry of Claude Code's user settings file: where the file is, setting and
// removing the entry, and the install and uninstall stages that report on it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "console.h"
#include "locations.h"

namespace setup {

// What runs between each read of the settings file and the replace that follows it, and
// right before and after the replace's swap. Setup runs nothing there; tests stand in for
// another program that writes the file meanwhile.
class Meanwhile {
 public:
  virtual void run() = 0;
  virtual void beforeSwap() {}
  virtual void afterSwap() {}

 protected:
  ~Meanwhile() = default;
};

// USERPROFILE (or the profile folder) joined with ".claude" and "settings.json".
std::string claudeSettingsPath();

// Sets statusLine to {"type": "command", "command": ...} for commandPath, keeping every
// other setting, and creates the folder when the file is missing. A file that cannot be
// read or parsed is left untouched. When another program writes the file between the read
// and the replace, or into the old file just after the swap, the entry is set again on its
// new content, once; when it writes it again, its bytes stay and the failure is "write
// FILE: the file was changed by another program while setup updated it".
base::Status configureClaudeCode(std::string_view commandPath, Meanwhile* meanwhile = nullptr);

// Removes statusLine, with the same care for another program's writes as
// configureClaudeCode. A missing file, or a file without the key, is not written at all.
base::Status removeClaudeCodeSetting(Meanwhile* meanwhile = nullptr);

// The install's stage: configures the entry and prints the success line, or the warning
// "  Warning: could not configure Claude Code statusline: " and why, recorded in warnings.
void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings);

// The uninstall's stage: announces the removal, removes the entry and prints the success
// line, or "  Warning: " and why, recorded in warnings.
void claudeUninstallStage(Console& c, Warnings& warnings);

}  // namespace setup
