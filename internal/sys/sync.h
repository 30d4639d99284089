// Named mutexes of the user's session, for runs of setup that must not overlap.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

// A mutex this thread owns: released, then closed.
struct OwnedMutexTraits {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) {
    ReleaseMutex(h);
    CloseHandle(h);
  }
};
using OwnedMutex = Unique<OwnedMutexTraits>;

// The time a wait runs on: the system's, or a test's that need not wait at all.
class WaitClock {
 public:
  virtual std::uint64_t nowMs() = 0;
  virtual void sleepMs(unsigned ms) = 0;

 protected:
  ~WaitClock() = default;
};

// The system's: the tick count, and Sleep.
WaitClock& systemClock();

// Creates the named mutex and keeps a handle to it; the name stays taken until every
// handle to it is closed. A name that is taken already, by a mutex or by any other named
// object, is asked for again every 100 ms for waitMs, and then fails with
// ERROR_ALREADY_EXISTS; between two asks no handle of the caller's keeps the name taken.
// (The end of the last handle is no event anyone can wait for.)
[[nodiscard]] base::Result<UniqueKernel> claimName(std::string_view name, unsigned waitMs = 0,
                                                   WaitClock& clock = systemClock());

// A further handle to a mutex of that name that exists now, for handing to a child.
[[nodiscard]] base::Result<UniqueKernel> openMutex(std::string_view name, bool inheritable);

// Owns the named mutex (created when missing) until the owner is dropped, waiting up to
// timeoutMs for another owner; an owner that ended without releasing it does not count.
[[nodiscard]] base::Result<OwnedMutex> lockMutex(std::string_view name, unsigned timeoutMs);

}  // namespace sys
