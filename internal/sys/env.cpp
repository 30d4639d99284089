// Environment variables, with the shell's known folders where a profile variable is missing.
#include "sys/env.h"

#include <windows.h>
#include <shlobj.h>

#include "sys/error.h"
#include "sys/module.h"
#include "sys/wide.h"

namespace sys {
namespace {

// The folder ids, defined here so that the uuid library (40 KB of ids) stays out.
constexpr GUID kLocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr GUID kRoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr GUID kProfile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
constexpr GUID kProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};

}  // namespace

std::string getEnv(std::string_view name) {
  const std::wstring n = wide(name);
  std::wstring buf(256, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) return {};
    if (got < buf.size()) {
      buf.resize(got);
      return narrow(buf);
    }
    buf.resize(got);  // got is the size needed, terminator included
  }
}

base::Result<std::string> knownFolder(KnownFolder which) {
  // shell32 pulls in user32; it is loaded only here, where it is needed.
  auto shell = loadSystemLibrary(L"shell32.dll");
  if (!shell) return base::unexpected(shell.error());
  auto ole = loadSystemLibrary(L"ole32.dll");
  if (!ole) return base::unexpected(ole.error());
  using GetPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  using Free = void(WINAPI*)(LPVOID);
  auto getPath = reinterpret_cast<GetPath>(
      reinterpret_cast<void*>(GetProcAddress(shell->get(), "SHGetKnownFolderPath")));
  auto free =
      reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(ole->get(), "CoTaskMemFree")));
  if (!getPath || !free) return base::unexpected(lastError("load", "SHGetKnownFolderPath"));
  const GUID& id = which == KnownFolder::LocalAppData     ? kLocalAppData
                   : which == KnownFolder::RoamingAppData ? kRoamingAppData
                   : which == KnownFolder::Profile        ? kProfile
                                                          : kProgramFiles;
  PWSTR p = nullptr;
  HRESULT hr = getPath(id, KF_FLAG_DONT_VERIFY, nullptr, &p);
  if (FAILED(hr)) {
    if (p) free(p);
    const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : hr;
    return base::fail("known folder: " + systemMessage(code), code);
  }
  std::string result = narrow(p);
  free(p);
  return result;
}

std::string envOrKnownFolder(std::string_view name, KnownFolder fallback) {
  std::string v = getEnv(name);
  if (!v.empty()) return v;
  auto k = knownFolder(fallback);
  return k ? *k : std::string();
}

}  // namespace sys
