// Stands in for a program that leaves the console in an odd mode, as full-screen programs
// do: raw (no line input, no echo, no processed input), or the mode VESSIK_STANDIN_CONSOLE_MODE
// gives. Sets it on its console input, runs the rest of its command line as a child on the
// same console, logs each other mode the console has while the child runs, and the mode it
// finds once the child has ended, and exits with the child's status.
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
  const std::wstring given = standin::env(L"VESSIK_STANDIN_CONSOLE_MODE");
  const DWORD odd = given.empty() ? 0 : static_cast<DWORD>(_wtoi(given.c_str()));
  if (!SetConsoleMode(in, odd)) {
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
  // The console's mode is the console's, not a process's: a child's change shows here.
  DWORD seen = odd;
  while (WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT) {
    DWORD now = 0;
    if (GetConsoleMode(in, &now) && now != seen) {
      standin::log("raw console: mode while the child ran " + std::to_string(now));
      seen = now;
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DWORD mode = 0xFFFFFFFF;
  GetConsoleMode(in, &mode);
  standin::log("raw console: mode after the child " + std::to_string(mode));
  return static_cast<int>(status);
}
