// The tray widget's process: stopped before its files are deleted or replaced, waited for
// while Windows still holds its file, and started after an install.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "console.h"

namespace setup {

// "Stopping widget...", the stop command (taskkill /F /IM vessik-widget.exe, found through
// PATH; its result does not matter), then a blank line.
void stopWidget(Console& c);

// Runs op, and while it fails as in use runs it again every 100 ms for up to 5 seconds:
// the stop command returns before Windows has let go of the ended widget's image.
base::Status whenReleased(const std::function<base::Status()>& op);

// Starts the widget installed in dir, detached, not waited for.
base::Status startWidget(std::string_view dir);

}  // namespace setup
