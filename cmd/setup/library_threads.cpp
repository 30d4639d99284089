// setup.exe's own versions of the few POSIX thread calls that the C++ library's exception
// support makes: the lock of its emergency allocation pool and the per-thread slot of its
// exception globals. The library would take them from winpthread, which brings 26 KB of
// thread emulation into a program that starts no thread; here they map onto the system's
// slim reader/writer locks and thread-local storage.
#include <windows.h>

#include <cerrno>
#include <cstdint>

namespace {

// A mutex is one word: the static initializer (-1) until its first use, then an SRWLOCK
// (whose unlocked state is 0). No live lock word is ever -1: it holds a user-mode pointer
// with flag bits.
PSRWLOCK slimLock(std::intptr_t* m) {
  InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(m), nullptr,
                                    reinterpret_cast<void*>(-1));
  return reinterpret_cast<PSRWLOCK>(m);
}

}  // namespace

extern "C" {

int pthread_mutex_init(std::intptr_t* m, const void*) {
  *m = 0;
  return 0;
}
int pthread_mutex_destroy(std::intptr_t*) { return 0; }
int pthread_mutex_lock(std::intptr_t* m) {
  AcquireSRWLockExclusive(slimLock(m));
  return 0;
}
int pthread_mutex_unlock(std::intptr_t* m) {
  ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(m));
  return 0;
}

// 0: not run yet, 1: running, 2: done; a second caller waits for the first to finish.
int pthread_once(long* once, void (*init)()) {
  if (InterlockedCompareExchange(once, 1, 0) == 0) {
    init();
    InterlockedExchange(once, 2);
    return 0;
  }
  while (InterlockedCompareExchange(once, 2, 2) != 2) SwitchToThread();
  return 0;
}

// The destructor is not called: only a thread that threw has anything in its slot, and the
// only such thread is the main one, which ends with the process.
int pthread_key_create(unsigned* key, void (*)(void*)) {
  const DWORD k = TlsAlloc();
  if (k == TLS_OUT_OF_INDEXES) return EAGAIN;
  *key = k;
  return 0;
}
void* pthread_getspecific(unsigned key) { return TlsGetValue(key); }
int pthread_setspecific(unsigned key, const void* value) {
  return TlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
