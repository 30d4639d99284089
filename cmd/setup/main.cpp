// setup: installs the Vessik Meter add-on for the current user, or removes it.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "flags/flags.h"
#include "run.h"
#include "self_remove.h"
#include "sys/module.h"
#include "sys/wide.h"
#include "system_console.h"

// The library's default terminate handler prints a demangled type name and drags the
// whole demangler into the executable; an abort says as much for this program.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int wmain(int argc, wchar_t** argv) {
  // Before anything else: a DLL that system code loads later by bare name (the dialog's,
  // for one) comes from the system folder only, never from the folder setup was
  // downloaded into.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::string program = argc > 0 ? sys::narrow(argv[0]) : std::string("setup");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(sys::narrow(argv[i]));

  // The helper an uninstall from the kept copy starts (self_remove.h) has a command line of
  // its own, which no flag parsing ever sees.
  if (auto helper = setup::removalHelperArgs(args)) return setup::runRemovalHelper(*helper);

  setup::SystemConsole console;
  const flags::Parsed parsed = flags::parse(program, args);
  if (parsed.outcome != flags::Parsed::Outcome::Run) {
    console.err(parsed.message);
    return parsed.exitStatus();
  }
  return setup::runSetup(console,
                         {.uninstall = parsed.uninstall, .quiet = parsed.quiet, .log = parsed.log},
                         sys::executablePath());
}
