// One run of setup after its command line is parsed: the procedure it asks for, quiet or
// not, and never beside another run on the same install directory.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "console.h"

namespace setup {

struct RunOptions {
  bool uninstall = false;
  // No question, no retry prompt, no dialog; the defaults are taken.
  bool quiet = false;
  // The file that also gets everything the run writes, appended; empty for none.
  std::string_view log = {};
};

// The exit status: the procedure's, or 1618 when another run holds the install directory.
int runSetup(Console& c, RunOptions options, const base::Result<std::string>& executablePath);

}  // namespace setup
