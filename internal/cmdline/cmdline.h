// Building a Windows command line so that the program's C runtime splits it back into
// exactly the arguments given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// One argument: quoted when it is empty or holds a space or tab; backslashes that come
// before a quotation mark (or before the closing quote) are doubled and the mark escaped.
std::string escapeArg(std::string_view arg);

// The program path and the arguments, each escaped, separated by single spaces.
std::string build(std::string_view program, const std::vector<std::string>& args);

}  // namespace cmdline
