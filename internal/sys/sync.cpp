// Named mutexes: a name claimed for a whole run, a further handle to one, a lock waited for.
#include "sys/sync.h"

#include "sys/error.h"
#include "sys/wide.h"

namespace sys {

WaitClock& systemClock() {
  struct System final : WaitClock {
    std::uint64_t nowMs() override { return GetTickCount64(); }
    void sleepMs(unsigned ms) override { Sleep(ms); }
  };
  static System clock;
  return clock;
}

base::Result<UniqueKernel> claimName(std::string_view name, unsigned waitMs, WaitClock& clock) {
  const std::wstring w = wide(name);
  const std::uint64_t end = clock.nowMs() + waitMs;
  while (true) {
    UniqueKernel m(CreateMutexW(nullptr, FALSE, w.c_str()));
    const DWORD code = GetLastError();
    if (m && code != ERROR_ALREADY_EXISTS) return m;
    // Another kind of object under the name fails as an invalid handle: taken all the same.
    const bool taken = m || code == ERROR_INVALID_HANDLE;
    if (!taken || clock.nowMs() >= end) {
      return base::unexpected(osError("create", name, taken ? ERROR_ALREADY_EXISTS : code));
    }
    m.reset();  // or the name would stay taken by this very wait
    clock.sleepMs(100);
  }
}

base::Result<UniqueKernel> openMutex(std::string_view name, bool inheritable) {
  UniqueKernel m(OpenMutexW(SYNCHRONIZE, inheritable ? TRUE : FALSE, wide(name).c_str()));
  if (!m) return base::unexpected(lastError("open", name));
  return m;
}

base::Result<OwnedMutex> lockMutex(std::string_view name, unsigned timeoutMs) {
  UniqueKernel m(CreateMutexW(nullptr, FALSE, wide(name).c_str()));
  if (!m) return base::unexpected(lastError("create", name));
  switch (WaitForSingleObject(m.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return OwnedMutex(m.release());
    case WAIT_TIMEOUT:
      return base::unexpected(osError("lock", name, ERROR_TIMEOUT));
    default:
      return base::unexpected(lastError("lock", name));
  }
}

}  // namespace sys
