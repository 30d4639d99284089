// A known folder as the shell reports it, asked directly: the yardstick for the fallbacks
// that the program computes itself.
#pragma once

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "sys/wide.h"

namespace harness {

// Empty when the shell has no such folder.
inline std::string shellKnownFolder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &p))) out = sys::narrow(p);
  CoTaskMemFree(p);
  return out;
}

}  // namespace harness
