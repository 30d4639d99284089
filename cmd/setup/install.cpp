// The install procedure, stage by stage.
#include "install.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "autostart.h"
#include "carried.h"
#include "claude_settings.h"
#include "config/config.h"
#include "locations.h"
#include "path/path.h"
#include "prompts.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/swap.h"
#include "uninstall_entry.h"
#include "widget.h"

namespace setup {
namespace {

constexpr std::string_view kTitle = "Vessik Meter \u2014 Setup";
constexpr std::string_view kNoBinaries =
    "No binaries found next to setup. Make sure setup is in the same directory as the binaries.";

int fatal(Console& c, std::string_view message) {
  errLine(c, message);
  c.showMessage(kTitle, "Something went wrong.\n\n" + std::string(message), true);
  return 1;
}

// Where a binary comes from: the payload when the image carries one (a single-file
// installer installs what it carries, whatever lies beside it), else the file next to
// setup; neither when it is not there.
struct Source {
  std::optional<std::string_view> carried;
  std::string path;
  bool found() const { return carried || !path.empty(); }
};

std::array<Source, kBinaries.size()> findSources(std::string_view sourceDir,
                                                 const std::optional<payload::Unpacked>& carried) {
  std::array<Source, kBinaries.size()> sources;
  for (std::size_t i = 0; i < kBinaries.size(); ++i) {
    if (!carried) {
      sources[i].path = findSourceBinary(sourceDir, kBinaries[i]);
      continue;
    }
    for (const payload::Program& p : carried->index.programs) {
      if (p.name == kBinaries[i]) sources[i].carried = carried->of(p);
    }
  }
  return sources;
}

// Copies each binary found; returns how many were installed, none when a BUSY prompt was
// broken off. afterStop: the widget was just stopped, so a binary in use is waited for
// instead of asked about.
std::optional<int> installBinaries(Console& c, const std::array<Source, kBinaries.size()>& sources,
                                   std::string_view dir, bool afterStop, Warnings& warnings) {
  outLine(c, "Installing binaries...");
  int installed = 0;
  for (std::size_t i = 0; i < kBinaries.size(); ++i) {
    const std::string name(kBinaries[i]);
    const Source& source = sources[i];
    if (!source.found()) {
      outLine(c, "  SKIP  " + name + " (not found in source directory)");
      continue;
    }
    const std::string destination = path::join({dir, name});
    const std::function<base::Status()> copy = [&] {
      return source.carried ? sys::swapInFile(destination, *source.carried)
                            : sys::copyFile(source.path, destination);
    };
    const base::Status copied = busyRetry(c, name, copy, afterStop ? whenReleased(copy) : copy());
    if (isInterrupted(copied)) return std::nullopt;
    if (copied) {
      outLine(c, "  OK    " + name);
      ++installed;
    } else {
      warnings.push_back(name + ": " + copied.error().text);
      errLine(c, "  FAIL  " + name + ": " + copied.error().text);
    }
  }
  outLine(c, "");
  return installed;
}

// The configuration folder and an empty session-key file; failures are only told.
void prepareConfig(Console& c) {
  const std::string dir = config::ConfigDir();
  if (auto made = sys::mkdirAll(dir); !made) {
    errLine(c, "Warning: could not create config directory: " + made.error().text);
    return;
  }
  const std::string key = config::SessionKeyPath();
  auto info = sys::stat(key);
  if (info || !sys::isNotFound(info.error())) return;  // never touch an existing key
  if (auto created = sys::createEmptyFileIfMissing(key); !created) {
    errLine(c, "Warning: could not create session-key file: " + created.error().text);
  }
}

void report(Console& c, std::string_view dir) {
  outLine(c, std::string(40, '-'));
  outLine(c, "Installation complete!");
  outLine(c, "");
  outLine(c, "  Binaries:  " + std::string(dir));
  outLine(c, "  Config:    " + config::ConfigDir());
  outLine(c, "");
  outLine(c, "To log in, launch the widget and use the");
  outLine(c, "\"Login in Browser\" menu item from the tray icon.");
  outLine(c, "");
  outLine(c, "Launch the widget:  " + path::join({dir, kWidgetBinary}));
}

// Says only what happened: without warnings the widget is running, and it starts at log-on
// only when the shortcut was made (the user may have declined it).
void summary(Console& c, const Warnings& warnings, int installed, std::string_view dir,
             bool autostart) {
  if (warnings.empty()) {
    c.showMessage(kTitle,
                  std::string("Setup complete!\n\nWidget is running") +
                      (autostart ? " and set to autostart." : ". It will not start at log-on.") +
                      "\n\nTo log in, use the \"Login in Browser\"\nmenu item from the tray icon.",
                  false);
    return;
  }
  std::string text = "Setup completed with warnings:\n\n" + joinLines(warnings);
  text += "\n\nSuccessfully installed " + std::to_string(installed) + " binaries to:\n";
  text += dir;
  c.showMessage(kTitle, text, true);
}

}  // namespace

std::string findSourceBinary(std::string_view dir, std::string_view name) {
  std::string candidate = path::join({dir, name});
  if (sys::stat(candidate)) return candidate;
  if (name.starts_with(kFamilyPrefix)) name.remove_prefix(kFamilyPrefix.size());
  candidate = path::join({dir, name});
  if (sys::stat(candidate)) return candidate;
  return {};
}

int runInstall(Console& c, const base::Result<std::string>& executablePath, bool stopFirst) {
  banner(c, "vessik-meter setup");
  if (!executablePath) {
    errLine(c, "Error: cannot determine executable path: " + executablePath.error().text);
    return 1;
  }
  const std::string sourceDir = path::dir(*executablePath);
  const std::string dir = installDir();
  c.out("Install directory: " + dir + "\n\n");

  // Checked whole before anything changes: a damaged download is refused, never half
  // installed.
  auto carried = carriedPrograms();
  if (!carried) {
    return fatal(c, "The installer is damaged; download it again: " + carried.error().text);
  }

  if (auto made = sys::mkdirAll(dir); !made) {
    return fatal(c, "Could not create install directory: " + made.error().text);
  }

  Warnings warnings;
  // The sources look into the carried programs' bytes, so they end with this.
  const auto installed = [&] {
    const auto sources = findSources(sourceDir, *carried);
    // Nothing to install would leave the stopped widget stopped.
    stopFirst = stopFirst && std::ranges::any_of(sources, &Source::found);
    if (stopFirst) stopWidget(c);
    return installBinaries(c, sources, dir, stopFirst, warnings);
  }();
  // The programs are on disk: their decoded bytes go before the stages that follow, which
  // read the whole installer again for the kept copy. A question broken off ends the run at
  // once: nothing more is done or said.
  carried->reset();
  if (!installed) return kInterruptedStatus;
  if (*installed == 0) return fatal(c, kNoBinaries);

  const auto autostart = autostartInstallStage(c, dir, warnings);
  if (!autostart) return kInterruptedStatus;
  outLine(c, "");

  prepareConfig(c);

  claudeInstallStage(c, path::join({dir, kMeterBinary}), warnings);
  outLine(c, "");

  uninstallEntryInstallStage(c, *executablePath, dir, warnings);
  outLine(c, "");

  if (auto started = startWidget(dir); !started) {
    warnings.push_back("widget: " + started.error().text);
    errLine(c, "  Warning: could not start the widget: " + started.error().text);
  }

  report(c, dir);
  summary(c, warnings, *installed, dir, *autostart);
  return 0;
}

}  // namespace setup
