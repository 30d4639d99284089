// Stands in for the tray widget: records how it was started, then runs until killed.
#include "standin_log.h"

int wmain(int argc, wchar_t**) {
  standin::log("widget started pid=" + std::to_string(GetCurrentProcessId()) +
               " args=" + std::to_string(argc - 1) + " cwd=" + standin::currentDirectory() +
               " stdin=" + standin::handleKind(STD_INPUT_HANDLE) +
               " stdout=" + standin::handleKind(STD_OUTPUT_HANDLE) +
               " stderr=" + standin::handleKind(STD_ERROR_HANDLE));
  Sleep(INFINITE);
  return 0;
}
