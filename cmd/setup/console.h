// Everything a procedure says to or asks of the user goes through one Console: the
// standard streams, the interactive test and the summary dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "locations.h"

namespace setup {

// The exit status of a run whose question the user broke off with Ctrl+C or Ctrl+Break:
// STATUS_CONTROL_C_EXIT, what the console's default handler ends the process with.
inline constexpr int kInterruptedStatus = static_cast<int>(0xC000013Au);

class Console {
 public:
  virtual ~Console() = default;
  // Written at once, unbuffered, so standard output and error keep their order.
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // Whether standard input is a character device (a console, or the null device).
  virtual bool isInteractive() = 0;
  // One line of standard input up to and including the first line feed, or to the end
  // of input; read errors end the line silently. None when the read was broken off
  // (Ctrl+C or Ctrl+Break at a console: ERROR_OPERATION_ABORTED), which is no answer.
  virtual std::optional<std::string> readLine() = 0;
  // A modal message box with an OK button; blocks until dismissed, failures ignored.
  virtual void showMessage(std::string_view title, std::string_view text, bool error) = 0;
};

// text + line feed on standard output or standard error.
inline void outLine(Console& c, std::string_view text) { c.out(std::string(text) + "\n"); }
inline void errLine(Console& c, std::string_view text) { c.err(std::string(text) + "\n"); }

// A procedure's opening: its title, a rule of 40 "=" and a blank line.
inline void banner(Console& c, std::string_view title) {
  outLine(c, title);
  outLine(c, std::string(40, '='));
  outLine(c, "");
}

// Reports one integration stage's result as r describes.
inline void reportStage(Console& c, Warnings& warnings, const base::Status& result,
                        const StageReport& r) {
  if (!result) {
    warnings.push_back(std::string(r.subject) + ": " + result.error().text);
    errLine(c, std::string(r.failurePrefix) + result.error().text);
    return;
  }
  outLine(c, r.success);
}

// The lines joined with line feeds, as the summary dialog lists warnings.
inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace setup
