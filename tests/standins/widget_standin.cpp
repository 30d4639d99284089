// Stands in for the tray widget: records how it was started and which file it runs
// from, then runs until killed, or until the taskkill stand-in asks it to stop. It then
// runs on for VESSIK_STANDIN_LINGER_MS (0 when unset), holding its file as Windows may
// still hold the image of a program that taskkill ended, and logs that it stopped.
#include "standin_log.h"

int wmain(int argc, wchar_t**) {
  wchar_t image[4096];
  const DWORD n = GetModuleFileNameW(nullptr, image, 4096);
  const std::wstring linger = standin::env(L"VESSIK_STANDIN_LINGER_MS");
  HANDLE stop =
      CreateEventW(nullptr, TRUE, FALSE, standin::stopEventName(GetCurrentProcessId()).c_str());
  standin::log("widget started pid=" + std::to_string(GetCurrentProcessId()) +
               " args=" + std::to_string(argc - 1) + " cwd=" + standin::currentDirectory() +
               " stdin=" + standin::handleKind(STD_INPUT_HANDLE) +
               " stdout=" + standin::handleKind(STD_OUTPUT_HANDLE) +
               " stderr=" + standin::handleKind(STD_ERROR_HANDLE) +
               " image=" + standin::utf8(std::wstring(image, n < 4096 ? n : 0)));
  if (!stop) Sleep(INFINITE);
  WaitForSingleObject(stop, INFINITE);
  Sleep(linger.empty() ? 0 : _wtoi(linger.c_str()));
  standin::log("widget stopped pid=" + std::to_string(GetCurrentProcessId()));
  return 0;
}
