// Questions, the pause before a retry, and the single retry of a file that is in use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "console.h"

namespace setup {

// "QUESTION [Y/n] " when yesByDefault, else "QUESTION [y/N] "; yes for "y" or "yes" (any
// case, white space trimmed), the default for an empty answer and at end of input, which a
// line that starts with Ctrl+Z also is, and no otherwise. None when the read was broken
// off: there is no answer then.
std::optional<bool> ask(Console& c, std::string_view question, bool yesByDefault);
inline std::optional<bool> askYesNo(Console& c, std::string_view q) { return ask(c, q, true); }
inline std::optional<bool> askNo(Console& c, std::string_view q) { return ask(c, q, false); }

// Reads and discards one line; false when the read was broken off.
[[nodiscard]] inline bool pauseForEnter(Console& c) { return c.readLine().has_value(); }

// The code busyRetry gives its failure when the wait for Enter was broken off: the exit
// status, which no system error code can be.
inline constexpr auto kInterruptedCode = static_cast<std::uint32_t>(kInterruptedStatus);

// Whether s is busyRetry's failure for a wait for Enter that was broken off: the run then
// ends at once, with kInterruptedStatus.
inline bool isInterrupted(const base::Status& s) {
  return !s && s.error().code == kInterruptedCode;
}

// Whether a failure means the file is held or protected: access denied or a sharing
// violation, decided by the system error code so it holds in every language.
bool isFileInUse(const base::Status& s);

// Runs op; when it fails as in use and the console is interactive, shows the BUSY prompt
// for name, waits for Enter and runs op once more. The last result is returned; when the
// wait was broken off, the first one with kInterruptedCode for its code.
base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op);

// busyRetry after a first attempt that was made already and gave first.
base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op,
                       base::Status first);

}  // namespace setup
