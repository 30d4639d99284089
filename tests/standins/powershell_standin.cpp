// Stands in for Windows PowerShell: records its arguments, reads the shortcut script with
// PowerShell's rules for single-quoted literals, saves the shortcut through the shell's
// link interface and exits with VESSIK_STANDIN_EXIT (0 when unset).
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <vector>

#include "standin_log.h"

namespace {

bool isQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// Every single-quoted literal of the script, in order. Inside one, two quote characters
// in a row stand for the second; a lone one ends it.
std::vector<std::wstring> literals(const std::wstring& s) {
  std::vector<std::wstring> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isQuote(s[i])) continue;
    std::wstring lit;
    for (++i; i < s.size(); ++i) {
      if (isQuote(s[i])) {
        if (i + 1 < s.size() && isQuote(s[i + 1])) {
          lit += s[++i];
          continue;
        }
        break;
      }
      lit += s[i];
    }
    out.push_back(lit);
  }
  return out;
}

void fail(const char* msg) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, static_cast<DWORD>(strlen(msg)), &put, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  standin::log("powershell argc=" + std::to_string(argc) +
               " stdin=" + standin::handleKind(STD_INPUT_HANDLE) +
               " stdout=" + standin::handleKind(STD_OUTPUT_HANDLE));
  for (int i = 1; i < argc; ++i) standin::log("arg=" + standin::utf8(argv[i]));
  const std::wstring exitText = standin::env(L"VESSIK_STANDIN_EXIT");
  const int status = exitText.empty() ? 0 : _wtoi(exitText.c_str());
  if (status != 0) {
    fail("stand-in powershell: failing as asked\n");
    return status;
  }
  if (argc != 4) {
    fail("stand-in powershell: expected -NoProfile -Command SCRIPT\n");
    return 90;
  }
  const auto lits = literals(argv[3]);
  if (lits.size() != 3) {
    fail("stand-in powershell: expected three literals\n");
    return 91;
  }
  standin::log("shortcut=" + standin::utf8(lits[0]));
  standin::log("target=" + standin::utf8(lits[1]));
  standin::log("workdir=" + standin::utf8(lits[2]));
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    fail("stand-in powershell: no shell link\n");
    return 92;
  }
  link->SetPath(lits[1].c_str());
  link->SetWorkingDirectory(lits[2].c_str());
  IPersistFile* file = nullptr;
  HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    hr = file->Save(lits[0].c_str(), TRUE);
    file->Release();
  }
  link->Release();
  CoUninitialize();
  if (FAILED(hr)) {
    fail("stand-in powershell: Save failed\n");
    return 1;
  }
  return 0;
}
