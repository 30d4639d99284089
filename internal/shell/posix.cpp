// POSIX shell quoting of the status-line command's path.
#include "shell/posix.h"

namespace shell {
namespace {

// Characters that never mean anything to the shell inside a word.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view("_-./:@%+,=").find(c) != std::string_view::npos;
}

}  // namespace

std::string commandForPath(std::string_view windowsPath) {
  std::string p(windowsPath);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  bool needsQuotes = p.empty();
  for (char c : p) needsQuotes = needsQuotes || !plain(c);
  if (!needsQuotes) return p;
  // Inside double quotes only these keep a meaning; escape them.
  std::string quoted = "\"";
  for (char c : p) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace shell
