#include "uninstall.h"

#include "autostart.h"
#include "claude_settings.h"
#include "config/config.h"
#include "locations.h"
#include "path/path.h"
#include "prompts.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/process.h"

namespace setup {
namespace {

constexpr std::string_view kTitle = "Vessik Meter \u2014 Uninstall";

void stopWidget(Console& c) {
  outLine(c, "Stopping widget...");
  // Only taskkill found through PATH is run; its output and result do not matter.
  if (auto taskkill = sys::lookPath("taskkill")) {
    (void)sys::runAndWait(*taskkill, {"/F", "/IM", std::string(kWidgetBinary)}, sys::Stdio{});
  }
  outLine(c, "");
}

void removeBinaries(Console& c, std::string_view dir, Warnings& warnings) {
  outLine(c, "Removing binaries...");
  for (std::string_view nameView : kBinaries) {
    const std::string name(nameView);
    const std::string target = path::join({dir, name});
    if (auto info = sys::stat(target); !info && sys::isNotFound(info.error())) continue;
    auto removed = busyRetry(c, name, [&] { return sys::removeFile(target); });
    if (removed) {
      outLine(c, "  Removed " + name);
    } else {
      warnings.push_back(name + ": " + removed.error().text);
      errLine(c, "  FAIL  " + name + ": " + removed.error().text);
    }
  }
  outLine(c, "");
}

void offerConfigRemoval(Console& c) {
  const std::string dir = config::ConfigDir();
  if (sys::stat(dir)) {
    const bool yes = c.isInteractive() && askNo(c, "Also delete config directory (" + dir + ")?");
    if (!yes) {
      outLine(c, "  Config directory kept.");
    } else if (auto removed = sys::removeAll(dir); !removed) {
      errLine(c, "  Error removing config: " + removed.error().text);
    } else {
      outLine(c, "  Config directory removed.");
    }
  }
  outLine(c, "");
}

void summary(Console& c, const Warnings& warnings) {
  if (warnings.empty()) {
    c.showMessage(kTitle,
                  "Uninstall complete.\n\nAll binaries and autostart entry have been removed.",
                  false);
    return;
  }
  c.showMessage(kTitle, "Uninstall completed with warnings:\n\n" + joinLines(warnings), true);
}

}  // namespace

void runUninstall(Console& c) {
  banner(c, "vessik-meter uninstall");

  const std::string dir = installDir();
  stopWidget(c);

  Warnings warnings;
  removeBinaries(c, dir, warnings);

  autostartUninstallStage(c, warnings);
  outLine(c, "");

  claudeUninstallStage(c, warnings);
  outLine(c, "");

  offerConfigRemoval(c);

  outLine(c, "Uninstall complete.");
  summary(c, warnings);
}

}  // namespace setup
