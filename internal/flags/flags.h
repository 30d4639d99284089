// The command line of setup: the boolean flags -quiet and -uninstall and the string flag
// -log, in the single- or double-dash syntax with an optional =value (a string flag
// without one takes the next argument).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flags {

struct Parsed {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Run;
  bool quiet = false;
  bool uninstall = false;
  // The file that also gets the transcript; empty (also after -log=) for none.
  std::string log;
  // What goes to standard error: the usage text for Help, message + usage for Error.
  std::string message;
  // 0 to run or after help, 2 after a flag error.
  int exitStatus() const { return outcome == Outcome::Error ? 2 : 0; }
};

// "Usage of PROGRAM:" and one entry per flag, sorted by name, exactly as printed.
std::string usage(std::string_view program);

// Parses args (without the program name). Parsing stops at the first argument that is
// not a flag, at a lone "-", and after "--"; the rest is ignored.
Parsed parse(std::string_view program, const std::vector<std::string>& args);

}  // namespace flags
