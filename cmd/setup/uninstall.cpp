// The uninstall procedure stage by stage.
#include "uninstall.h"

#include "autostart.h"
#include "claude_settings.h"
#include "config/config.h"
#include "locations.h"
#include "path/path.h"
#include "prompts.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/identity.h"
#include "self_remove.h"
#include "uninstall_entry.h"
#include "widget.h"

namespace setup {
namespace {

constexpr std::string_view kTitle = "Vessik Meter \u2014 Uninstall";

void reportRemoval(Console& c, const std::string& name, const base::Status& removed,
                   Warnings& warnings) {
  if (removed) {
    outLine(c, "  Removed " + name);
  } else {
    warnings.push_back(name + ": " + removed.error().text);
    errLine(c, "  FAIL  " + name + ": " + removed.error().text);
  }
}

// The binaries, then the kept copy of setup; runningKept says this run is that copy. False
// when a BUSY prompt was broken off.
bool removeBinaries(Console& c, std::string_view dir, bool runningKept, Warnings& warnings) {
  outLine(c, "Removing binaries...");
  // An absent file gets no line; false as for the whole.
  auto removePresent = [&](std::string_view nameView) {
    const std::string name(nameView);
    const std::string target = path::join({dir, name});
    if (auto info = sys::stat(target); !info && sys::isNotFound(info.error())) return true;
    const std::function<base::Status()> remove = [&] { return sys::removeFile(target); };
    // The file of a widget just stopped may still be held: waited for before anyone is asked.
    const base::Status removed = busyRetry(c, name, remove, whenReleased(remove));
    if (isInterrupted(removed)) return false;
    reportRemoval(c, name, removed, warnings);
    return true;
  };
  for (std::string_view name : kBinaries) {
    if (!removePresent(name)) return false;
  }
  if (runningKept) {
    reportRemoval(c, std::string(kKeptSetup),
                  removeKeptCopyAfterExit(path::join({dir, kKeptSetup}), dir), warnings);
  } else if (!removePresent(kKeptSetup)) {
    return false;
  }
  outLine(c, "");
  return true;
}

// keep: the running kept copy, which stays for the helper when the folder holds it. False
// when the question was broken off.
bool offerConfigRemoval(Console& c, const std::string& keep) {
  const std::string dir = config::ConfigDir();
  if (sys::stat(dir)) {
    bool yes = false;
    if (c.isInteractive()) {
      const auto answer = askNo(c, "Also delete config directory (" + dir + ")?");
      if (!answer) return false;
      yes = *answer;
    }
    if (!yes) {
      outLine(c, "  Config directory kept.");
    } else if (auto removed = keep.empty() ? sys::removeAll(dir) : removeAllExcept(dir, keep);
               !removed) {
      errLine(c, "  Error removing config: " + removed.error().text);
    } else {
      outLine(c, "  Config directory removed.");
    }
  }
  outLine(c, "");
  return true;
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

int runUninstall(Console& c, const base::Result<std::string>& executablePath) {
  banner(c, "vessik-meter uninstall");

  const std::string dir = installDir();
  const std::string kept = path::join({dir, kKeptSetup});
  const bool runningKept = executablePath && sys::sameFile(*executablePath, kept);
  stopWidget(c);

  // A question broken off ends the run at once: nothing more is done or said.
  Warnings warnings;
  if (!removeBinaries(c, dir, runningKept, warnings)) return kInterruptedStatus;

  autostartUninstallStage(c, warnings);
  outLine(c, "");

  claudeUninstallStage(c, path::join({dir, kMeterBinary}), warnings);
  outLine(c, "");

  uninstallEntryUninstallStage(c, warnings);
  outLine(c, "");

  if (!offerConfigRemoval(c, runningKept ? kept : std::string())) return kInterruptedStatus;

  outLine(c, "Uninstall complete.");
  summary(c, warnings);
  return 0;
}

}  // namespace setup
