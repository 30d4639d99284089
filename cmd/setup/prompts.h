// Questions, the pause before a retry, and the single retry of a file that is in use.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "console.h"

namespace setup {

// "QUESTION [Y/n] "; yes for an empty answer, "y" or "yes" (any case, white space
// trimmed), and at end of input, which a line that starts with Ctrl+Z also is.
bool askYesNo(Console& c, std::string_view question);

// "QUESTION [y/N] "; yes only for "y" or "yes".
bool askNo(Console& c, std::string_view question);

// Reads and discards one line.
void pauseForEnter(Console& c);

// Whether a failure means the file is held or protected: access denied or a sharing
// violation, decided by the system error code so it holds in every language.
bool isFileInUse(const base::Status& s);

// Runs op; when it fails as in use and the console is interactive, shows the BUSY prompt
// for name, waits for Enter and runs op once more. The last result is returned.
base::Status busyRetry(Console& c, std::string_view name, const std::function<base::Status()>& op);

}  // namespace setup
