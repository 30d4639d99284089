// Stands in for a program that leaves the console in raw mode (no line input, no echo, no
// processed input), as full-screen programs do: sets that mode on its console input, runs
// the rest of its command line as a child on the same console, waits for it, logs the mode
// it then finds and exits with the child's status.
#include "standin_log.h"

int wmain(int, wchar_t**) {
  // The child's command line is ours after our own program name.
  const wchar_t* rest = GetCommandLineW();
  const bool quoted = *rest == L'"';
  for (++rest; *rest && *rest != (quoted ? L'"' : L' '); ++rest) {}
  if (*rest) ++rest;
  while (*rest == L' ') ++rest;
  std::wstring child = rest;

  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!SetConsoleMode(in, 0)) {
    standin::log("raw console: SetConsoleMode failed " + std::to_string(GetLastError()));
    return 90;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, child.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    standin::log("raw console: CreateProcess failed " + std::to_string(GetLastError()));
    return 91;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DWORD mode = 0xFFFFFFFF;
  GetConsoleMode(in, &mode);
  standin::log("raw console: mode after the child " + std::to_string(mode));
  return static_cast<int>(status);
}
