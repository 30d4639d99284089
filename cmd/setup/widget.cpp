// Stopping and starting the widget, and the wait for its file after the stop.
#include "widget.h"

#include <windows.h>

#include "locations.h"
#include "path/path.h"
#include "prompts.h"
#include "sys/process.h"

namespace setup {

void stopWidget(Console& c) {
  outLine(c, "Stopping widget...");
  // Only taskkill found through PATH is run; its output and result do not matter.
  if (auto taskkill = sys::lookPath("taskkill")) {
    (void)sys::runAndWait(*taskkill, {"/F", "/IM", std::string(kWidgetBinary)}, sys::Stdio{});
  }
  outLine(c, "");
}

base::Status whenReleased(const std::function<base::Status()>& op) {
  const ULONGLONG end = GetTickCount64() + 5000;
  while (true) {
    base::Status result = op();
    if (!isFileInUse(result) || GetTickCount64() >= end) return result;
    Sleep(100);
  }
}

base::Status startWidget(std::string_view dir) {
  // Its current folder is the install folder, as the Startup shortcut gives it, never the
  // folder setup runs from (a download, a USB stick), which it would keep open until log-off.
  return sys::startDetached(path::join({dir, kWidgetBinary}), {}, {}, dir);
}

}  // namespace setup
