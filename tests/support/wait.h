// Polling for what another process does in its own time (a detached start, a log line).
#pragma once

#include <windows.h>

#include <functional>

namespace harness {

// Calls done until it holds or timeoutMs passes; returns its last answer.
inline bool waitFor(const std::function<bool()>& done, unsigned timeoutMs = 10000) {
  for (unsigned waited = 0;; waited += 20) {
    if (done()) return true;
    if (waited >= timeoutMs) return false;
    Sleep(20);
  }
}

}  // namespace harness
