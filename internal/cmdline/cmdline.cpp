// Windows command-line quoting: each argument escaped by the rules the C runtime splits by.
#include "cmdline/cmdline.h"

namespace cmdline {

std::string escapeArg(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  const bool quoted = arg.find_first_of(" \t") != std::string_view::npos;
  if (arg.find_first_of("\"\\") == std::string_view::npos) {
    return quoted ? "\"" + std::string(arg) + "\"" : std::string(arg);
  }
  std::string out;
  if (quoted) out += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (quoted) {
    out.append(slashes, '\\');  // so the closing quote is not escaped
    out += '"';
  }
  return out;
}

std::string build(std::string_view program, const std::vector<std::string>& args) {
  std::string line = escapeArg(program);
  for (const auto& a : args) {
    line += ' ';
    line += escapeArg(a);
  }
  return line;
}

}  // namespace cmdline
