// One run of setup: the instance name claimed, then the procedure asked for.
#include "run.h"

#include "install.h"
#include "locations.h"
#include "run_console.h"
#include "single_instance.h"
#include "sys/swap.h"
#include "uninstall.h"

namespace setup {

int runSetup(Console& system, RunOptions options, const base::Result<std::string>& executablePath) {
  RunConsole c(system, options.quiet);
  c.openLog(options.log);  // first, so that whatever the run says is in it

  // Held until the procedure, its dialog included, is over.
  const std::string dir = installDir();
  auto instance = claimInstance(dir);
  if (!instance) {
    errLine(c, kAlreadyRunning);
    c.showMessage(options.uninstall ? "Vessik Meter \u2014 Uninstall" : "Vessik Meter \u2014 Setup",
                  kAlreadyRunning, true);
    return kAlreadyRunningStatus;
  }
  // Before anything else: a program that a killed run left without its name goes back.
  for (std::string_view name : {kWidgetBinary, kMeterBinary, kKeptSetup}) {
    sys::recoverSwap(dir, name);
  }
  if (options.uninstall) return runUninstall(c, executablePath);
  return runInstall(c, executablePath, options.quiet);
}

}  // namespace setup
