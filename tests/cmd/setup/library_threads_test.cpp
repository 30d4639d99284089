// setup.exe's own POSIX thread calls under contention, and exceptions thrown and caught on
// several threads at once through them. No test framework: GoogleTest would bring the
// library's own thread calls, which these replace.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

extern "C" {
int pthread_mutex_lock(std::intptr_t* m);
int pthread_mutex_unlock(std::intptr_t* m);
int pthread_once(long* once, void (*init)());
int pthread_key_create(unsigned* key, void (*destructor)(void*));
void* pthread_getspecific(unsigned key);
int pthread_setspecific(unsigned key, const void* value);
}

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

std::intptr_t mutex = -1;  // the static initializer the library uses
long counter = 0;           // only changed under the mutex, without atomics
long once = 0;
volatile long initRuns = 0;
volatile long initDone = 0;
unsigned key = 0;
volatile long failures = 0;

void fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  InterlockedIncrement(&failures);
}

void init() {
  InterlockedIncrement(&initRuns);
  Sleep(50);  // the other callers arrive meanwhile and must wait for the end
  initDone = 1;
}

void throwBadAlloc(int depth) {
  if (depth == 0) throw std::bad_alloc();
  try {
    throwBadAlloc(depth - 1);
  } catch (const std::bad_alloc&) {
    if (std::uncaught_exceptions() != 0) fail("an exception still in flight inside a handler");
    throw;
  }
}

DWORD WINAPI worker(void* arg) {
  pthread_once(&once, init);
  if (!initDone) fail("pthread_once returned before the initialisation finished");
  if (pthread_getspecific(key) != nullptr) fail("a new thread's slot is not empty");
  if (pthread_setspecific(key, arg) != 0) fail("pthread_setspecific");
  for (int i = 0; i < kRounds; ++i) {
    pthread_mutex_lock(&mutex);
    const long seen = counter;
    if (i % 64 == 0) SwitchToThread();  // invite another thread into the section
    counter = seen + 1;
    pthread_mutex_unlock(&mutex);
    if (i % 100 == 0) {
      try {
        throwBadAlloc(i % 3);
        fail("no exception");
      } catch (const std::bad_alloc&) {
      }
    }
  }
  if (pthread_getspecific(key) != arg) fail("a thread's slot holds another thread's value");
  return 0;
}

}  // namespace

int main() {
  if (pthread_key_create(&key, nullptr) != 0) fail("pthread_key_create");
  std::vector<HANDLE> threads;
  for (int t = 0; t < kThreads; ++t) {
    HANDLE h = CreateThread(nullptr, 0, worker, reinterpret_cast<void*>(std::intptr_t{t + 1}), 0,
                            nullptr);
    if (h == nullptr) {
      fail("CreateThread");
      continue;
    }
    threads.push_back(h);
  }
  worker(reinterpret_cast<void*>(std::intptr_t{100}));
  for (HANDLE h : threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  const long expected = static_cast<long>(threads.size() + 1) * kRounds;
  if (counter != expected) {
    std::fprintf(stderr, "FAIL: counter %ld, expected %ld\n", counter, expected);
    return 1;
  }
  if (initRuns != 1) fail("the initialisation did not run exactly once");
  if (failures != 0) return 1;
  std::printf("ok: %zu threads, %ld locked increments\n", threads.size() + 1, counter);
  return 0;
}
