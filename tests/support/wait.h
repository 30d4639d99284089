// Waiting for what another process does in its own time (a detached start, a log line).
#pragma once

#include <windows.h>

#include <functional>

namespace harness {

// Calls done until it holds or timeoutMs of wall time pass; returns its last answer. The
// default bound lies well above the 10 s that Wine may take to bring up a desktop.
inline bool waitFor(const std::function<bool()>& done, unsigned timeoutMs = 60000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (true) {
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
}

}  // namespace harness
