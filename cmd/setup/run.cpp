#include "run.h"

#include "install.h"
#include "locations.h"
#include "quiet_console.h"
#include "single_instance.h"
#include "uninstall.h"

namespace setup {

int runSetup(Console& system, RunOptions options, const base::Result<std::string>& executablePath) {
  QuietConsole quiet(system);
  Console& c = options.quiet ? static_cast<Console&>(quiet) : system;

  // Held until the procedure, its dialog included, is over.
  auto instance = claimInstance(installDir());
  if (!instance) {
    errLine(c, kAlreadyRunning);
    c.showMessage(options.uninstall ? "Vessik Meter \u2014 Uninstall" : "Vessik Meter \u2014 Setup",
                  kAlreadyRunning, true);
    return kAlreadyRunningStatus;
  }
  if (options.uninstall) return runUninstall(c, executablePath);
  return runInstall(c, executablePath);
}

}  // namespace setup
