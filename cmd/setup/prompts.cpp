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

std::string answer(Console& c, std::string_view question, std::string_view choices) {
  c.out(std::string(question) + " " + std::string(choices) + " ");
  const std::string line = c.readLine();
  return text::toLowerAscii(text::trimSpace(beforeEndOfInput(line)));
}

}  // namespace

bool askYesNo(Console& c, std::string_view question) {
  const std::string a = answer(c, question, "[Y/n]");
  return a.empty() || a == "y" || a == "yes";
}

bool askNo(Console& c, std::string_view question) {
  const std::string a = answer(c, question, "[y/N]");
  return a == "y" || a == "yes";
}

void pauseForEnter(Console& c) { (void)c.readLine(); }

bool isFileInUse(const base::Status& s) {
  if (s) return false;
  return s.error().code == ERROR_ACCESS_DENIED || s.error().code == ERROR_SHARING_VIOLATION;
}

base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op) {
  base::Status first = op();
  if (!isFileInUse(first) || !c.isInteractive()) return first;
  c.out("  BUSY  " + std::string(name) +
        " \u2014 please close the widget and press Enter to retry: ");
  pauseForEnter(c);
  return op();
}

}  // namespace setup
