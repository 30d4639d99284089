// Stand-ins report what they saw by appending lines to the file named in
// VESSIK_STANDIN_LOG, so that a test can read it after the fact.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

inline std::wstring env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

inline std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

inline void log(const std::string& line) {
  const std::wstring file = env(L"VESSIK_STANDIN_LOG");
  if (file.empty()) return;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Wine appends by taking the file's size, then writing there: two processes appending at
  // once (the taskkill stand-in and the widget it has just woken) write at the same offset,
  // and one line is lost. Every writer holds this lock from the size to the write. It is a
  // byte far past any line, so that it never keeps a reader out.
  OVERLAPPED lock{};
  lock.OffsetHigh = 0x40000000;
  const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock);
  const std::string data = line + "\n";
  DWORD put = 0;
  SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END);
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  if (locked) UnlockFileEx(h, 0, 1, 0, &lock);
  CloseHandle(h);
}

// "nul", "console", "pipe", "file" or "none".
inline const char* handleKind(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return GetConsoleMode(h, &mode) ? "console" : "nul";
    }
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "file";
    default:
      return "none";
  }
}

// The event a widget stand-in waits on; the taskkill stand-in sets it.
inline std::wstring stopEventName(DWORD pid) {
  return L"Local\\VessikWidgetStandinStop-" + std::to_wstring(pid);
}

inline std::string currentDirectory() {
  wchar_t buf[4096];
  DWORD n = GetCurrentDirectoryW(4096, buf);
  return utf8(std::wstring(buf, n));
}

}  // namespace standin
