// The Startup-folder shortcut that starts the widget at log-on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "console.h"
#include "locations.h"

namespace setup {

// The Startup folder of APPDATA (or of the roaming application-data folder) joined
// with "Vessik Widget.lnk".
std::string shortcutPath();

// text as a PowerShell single-quoted literal. PowerShell ends such a literal on the
// apostrophe and on U+2018, U+2019, U+201A and U+201B, so each of them is doubled.
std::string powerShellLiteral(std::string_view text);

// The one-line script that saves the shortcut through WScript.Shell.
std::string shortcutScript(std::string_view shortcut, std::string_view target,
                           std::string_view workingDirectory);

// Has PowerShell save the shortcut to installDir\vessik-widget.exe, working in installDir.
base::Status createAutostartWindows(std::string_view installDir);

// Deletes the shortcut when there is one, and the entry Windows keeps when the user
// toggles it in Task Manager.
base::Status removeAutostartWindows();

// Asks on a console whether to make the shortcut and makes it after a yes, or at once
// without a console; whether the shortcut was made, none when the question was broken off.
[[nodiscard]] std::optional<bool> autostartInstallStage(Console& c, std::string_view installDir,
                                                        Warnings& warnings);
void autostartUninstallStage(Console& c, Warnings& warnings);

}  // namespace setup
