// Commands for a POSIX shell, which is how Claude Code on Windows runs its status line
// (Git Bash, `bash -c "<command>"`).
#pragma once

#include <string>
#include <string_view>

namespace shell {

// A Windows path as one shell word: backslashes become forward slashes (the same path to
// Windows, and no escape characters to the shell), and the whole is put in double quotes
// when it holds a space or another character the shell would split on or interpret.
std::string commandForPath(std::string_view windowsPath);

}  // namespace shell
