// Stands in for taskkill /F /IM NAME, within one sandbox: records its arguments, asks every
// widget stand-in of that image name that runs from below LOCALAPPDATA to stop, and returns
// at once, as taskkill returns before Windows has let go of an ended program's file. A
// widget of another sandbox (another test) is never touched.
#include "standin_log.h"

#include <tlhelp32.h>

namespace {

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string line = "taskkill";
  for (int i = 1; i < argc; ++i) line += " [" + standin::utf8(argv[i]) + "]";
  standin::log(line);
  if (argc != 4) return 1;
  const std::wstring name = upper(argv[3]);
  const std::wstring root = upper(standin::env(L"LOCALAPPDATA") + L"\\");
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
    if (upper(pe.szExeFile) != name) continue;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID);
    if (!p) continue;
    wchar_t buf[4096];
    DWORD n = 4096;
    const bool ours = QueryFullProcessImageNameW(p, 0, buf, &n) &&
                      upper(std::wstring(buf, n)).rfind(root, 0) == 0;
    CloseHandle(p);
    if (!ours) continue;
    HANDLE stop =
        OpenEventW(EVENT_MODIFY_STATE, FALSE, standin::stopEventName(pe.th32ProcessID).c_str());
    if (!stop) continue;
    SetEvent(stop);
    CloseHandle(stop);
    standin::log("taskkill asked pid=" + std::to_string(pe.th32ProcessID));
  }
  CloseHandle(snap);
  return 0;
}
