// The yes/no questions, and the BUSY prompt with its single retry.
#include "prompts.h"

#include <windows.h>

#include "text/utf.h"

namespace setup {
namespace {

// A console line that starts with Ctrl+Z is end of input, as the platform's console
// readers take it; nothing was read before it.
std::string_view beforeEndOfInput(std::string_view line) {
  return line.starts_with('\x1A') ? std::string_view() : line;
}

}  // namespace

std::optional<bool> ask(Console& c, std::string_view question, bool yesByDefault) {
  c.out(std::string(question) + (yesByDefault ? " [Y/n] " : " [y/N] "));
  const auto line = c.readLine();
  if (!line) return std::nullopt;
  const std::string lower = text::toLowerAscii(text::trimSpace(beforeEndOfInput(*line)));
  const std::string_view a = lower;
  return a == "y" || a == "yes" || (a.empty() && yesByDefault);
}

bool isFileInUse(const base::Status& s) {
  if (s) return false;
  return s.error().code == ERROR_ACCESS_DENIED || s.error().code == ERROR_SHARING_VIOLATION;
}

base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op) {
  return busyRetry(c, name, op, op());
}

base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op,
                       base::Status first) {
  if (!isFileInUse(first) || !c.isInteractive()) return first;
  c.out("  BUSY  " + std::string(name) +
        " \u2014 please close the widget and press Enter to retry: ");
  if (pauseForEnter(c)) return op();
  first.error().code = kInterruptedCode;
  return first;
}

}  // namespace setup
