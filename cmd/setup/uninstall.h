// The uninstall procedure: what setup -uninstall does. A quiet install shares its first
// stage, the stop of the widget, and the wait for the widget's file that follows it.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "console.h"

namespace setup {

// Runs every stage; failures are told and summarised, never fatal. executablePath is where
// setup itself runs from: when that is the kept copy, the copy goes after the process ends.
void runUninstall(Console& c, const base::Result<std::string>& executablePath);

// "Stopping widget...", the stop command (taskkill /F /IM vessik-widget.exe, found through
// PATH; its result does not matter), then a blank line.
void stopWidget(Console& c);

// Runs op, and while it fails as in use runs it again every 100 ms for up to 5 seconds:
// the stop command returns before Windows has let go of the ended widget's image.
base::Status whenReleased(const std::function<base::Status()>& op);

}  // namespace setup
