// Runs the settings stage's update of an install or an uninstall and ends the process at one
// of its moments, as a kill or a power cut would: nothing after that moment runs, no handle is
// closed by the program. Arguments: install|uninstall COMMAND STEP MOMENT_FILE [hold]. STEP
// counts the moments from 1; the name of the one it ends at goes into MOMENT_FILE first. With
// hold, the settings file is held open for reading throughout, as an indexer would. Exit
// status 99 when ended at a moment, 0 when the update ran to its end, 1 when it failed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "claude_settings.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace {

struct Killer final : setup::Meanwhile {
  int step = 0;
  int at = 0;
  std::string momentFile;
  void moment(const char* name) {
    if (++at != step) return;
    (void)sys::writeFile(momentFile, name);
    TerminateProcess(GetCurrentProcess(), 99);
  }
  void run() override { moment("read"); }
  void beforeSwap() override { moment("beforeSwap"); }
  void linked() override { moment("linked"); }
  void setAside() override { moment("setAside"); }
  void afterSwap() override { moment("afterSwap"); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  Killer killer;
  killer.step = std::atoi(argv[3]);
  killer.momentFile = argv[4];
  sys::UniqueFile reader;
  if (argc > 5) {
    auto settings = setup::claudeSettingsPath();
    if (!settings) return 2;
    reader.reset(CreateFileW(sys::wide(*settings).c_str(), GENERIC_READ, sys::kShareAll, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!reader) return 2;
  }
  const std::string install = argv[1];
  if (install == "install") return setup::configureClaudeCode(argv[2], &killer) ? 0 : 1;
  setup::Removal done;
  return setup::removeClaudeCodeSetting(argv[2], done, &killer) ? 0 : 1;
}
