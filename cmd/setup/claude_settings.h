// The statusLine entry of Claude Code's user settings file: where the file is, setting and
// removing the entry (and keeping the user's own), what keeps Claude Code from showing it,
// and the install and uninstall stages that report on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "console.h"
#include "locations.h"
#include "sys/replace.h"

namespace setup {

// What runs between each read of the settings file and the replace that follows it, and at
// the replace's own moments. Setup runs nothing there and waits on the system's clock; tests
// stand in for another program that writes the file meanwhile, stop the run there, or give a
// clock on which waiting takes no time.
class Meanwhile : public sys::SwapHooks {
 public:
  virtual void run() = 0;
  virtual sys::WaitClock& clock() { return sys::systemClock(); }

 protected:
  ~Meanwhile() = default;
};

// The file Claude Code reads: CLAUDE_CONFIG_DIR joined with "settings.json" when that is
// set, else USERPROFILE (or the profile folder) joined with ".claude" and "settings.json". A
// relative CLAUDE_CONFIG_DIR, which Claude Code takes from each session's current folder,
// fails as "CLAUDE_CONFIG_DIR is not an absolute path: " and the value.
base::Result<std::string> claudeSettingsPath();

// Where managed settings lie: the ClaudeCode folder in Program Files; empty when Windows
// does not say where Program Files is.
std::string claudeManagedDir();

// The file beside the status-line command that keeps the user's own statusLine value while
// the add-on's entry stands in for it.
std::string savedStatusLinePath(std::string_view commandPath);

// Sets statusLine to {"type": "command", "command": ...} for commandPath, keeping every
// other setting, and creates the folder when the file is missing. A value that is not the
// add-on's own entry for commandPath is saved first (savedStatusLinePath), and a saved one
// is kept while the entry stays; with no value, nothing is saved. A file that cannot be read
// or parsed is left untouched; one of zero bytes is no settings, and a UTF-8 byte-order mark
// is passed over and not written back. The file is changed under Claude Code's own lock
// (settings.json.lock), waited for up to 2 s. When another program writes the file between
// the read and the replace, or into the old file just after the swap, the entry is set again
// on its new content, once; when it writes it again, its bytes stay and the failure is
// "write FILE: the file was changed by another program while setup updated it". What a
// killed run left beside the file is put right first (sys::mendSideFiles).
base::Status configureClaudeCode(std::string_view commandPath, Meanwhile* meanwhile = nullptr);

// What the uninstall did to statusLine.
enum class Removal { Removed, Restored, LeftAsIs };

// Removes the add-on's entry for commandPath, or puts back the user's value saved at
// install, with the same care as configureClaudeCode; a value that is not the add-on's is
// left as it is. done says which. A missing file, or a file that needs no change, is not
// written at all. The saved value's file goes once the settings file is settled.
base::Status removeClaudeCodeSetting(std::string_view commandPath, Removal& done,
                                     Meanwhile* meanwhile = nullptr);

// Why Claude Code will not show the entry: disableAllHooks in the settings file or in
// managed settings (managedDir's managed-settings.json and the *.json files of its
// managed-settings.d), and a managed allowManagedHooksOnly or statusLine, which wins over
// the user's. A file that is missing, unreadable or not JSON says nothing.
std::vector<std::string> whatHidesTheStatusLine(const std::string& settings,
                                                std::string_view managedDir);

// The install's stage: configures the entry and prints the success line, or the warning
// "  Warning: could not configure Claude Code statusline: " and why; then "  Warning: " and
// each reason Claude Code will not show it. Every warning is recorded in warnings.
void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings);

// The uninstall's stage: announces the removal, removes the entry and prints what it did,
// or "  Warning: " and why, recorded in warnings.
void claudeUninstallStage(Console& c, std::string_view commandPath, Warnings& warnings);

}  // namespace setup
