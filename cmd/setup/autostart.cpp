// The Startup-folder shortcut: the PowerShell script that saves it, its removal, and their stages.
#include "autostart.h"

#include "path/path.h"
#include "prompts.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "sys/registry.h"

namespace setup {
namespace {

constexpr std::string_view kShortcutName = "Vessik Widget.lnk";
constexpr std::string_view kStartupApproved =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

}  // namespace

std::string shortcutPath() {
  return path::join({sys::envOrKnownFolder("APPDATA", sys::KnownFolder::RoamingAppData),
                     "Microsoft", "Windows", "Start Menu", "Programs", "Startup", kShortcutName});
}

std::string powerShellLiteral(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      out += "''";
      ++i;
      continue;
    }
    bool matched = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(i).starts_with(q)) {
        out += q;
        out += q;
        i += q.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  out += "'";
  return out;
}

std::string shortcutScript(std::string_view shortcut, std::string_view target,
                           std::string_view workingDirectory) {
  return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" +
         powerShellLiteral(shortcut) + "); $s.TargetPath = " + powerShellLiteral(target) +
         "; $s.WorkingDirectory = " + powerShellLiteral(workingDirectory) + "; $s.Save()";
}

base::Status createAutostartWindows(std::string_view installDir) {
  auto powershell = sys::lookPath("powershell");
  if (!powershell) return base::unexpected(powershell.error());
  const std::string script =
      shortcutScript(shortcutPath(), path::join({installDir, "vessik-widget.exe"}), installDir);
  return sys::runChecked(*powershell, {"-NoProfile", "-Command", script},
                         sys::Stdio{sys::Stream::Null, sys::Stream::Null, sys::Stream::Inherit});
}

base::Status removeAutostartWindows() {
  // Task Manager's own record of the entry; nothing to report either way.
  (void)sys::deleteUserValue(kStartupApproved, kShortcutName);
  const std::string shortcut = shortcutPath();
  if (auto info = sys::stat(shortcut); !info && sys::isNotFound(info.error())) return {};
  return sys::removeFile(shortcut);
}

std::optional<bool> autostartInstallStage(Console& c, std::string_view installDir,
                                          Warnings& warnings) {
  if (c.isInteractive()) {
    const auto yes = askYesNo(c, "Enable autostart for vessik-widget?");
    if (!yes || !*yes) return yes;
  }
  const base::Status made = createAutostartWindows(installDir);
  reportStage(c, warnings, made,
              {"autostart", "  Warning: could not set up autostart: ", "  Autostart enabled."});
  return made.has_value();
}

void autostartUninstallStage(Console& c, Warnings& warnings) {
  outLine(c, "Removing autostart entry...");
  reportStage(c, warnings, removeAutostartWindows(),
              {"autostart", "  Warning: ", "  Autostart removed."});
}

}  // namespace setup
