// Stands in for the tray widget: records how it was started and which file it runs
// from, then runs until killed.
#include "standin_log.h"

int wmain(int argc, wchar_t**) {
  wchar_t image[4096];
  const DWORD n = GetModuleFileNameW(nullptr, image, 4096);
  standin::log("widget started pid=" + std::to_string(GetCurrentProcessId()) +
               " args=" + std::to_string(argc - 1) + " cwd=" + standin::currentDirectory() +
               " stdin=" + standin::handleKind(STD_INPUT_HANDLE) +
               " stdout=" + standin::handleKind(STD_OUTPUT_HANDLE) +
               " stderr=" + standin::handleKind(STD_ERROR_HANDLE) +
               " image=" + standin::utf8(std::wstring(image, n < 4096 ? n : 0)));
  Sleep(INFINITE);
  return 0;
}
