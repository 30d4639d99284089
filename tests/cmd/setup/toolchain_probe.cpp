// Linked as setup.exe is (the win32 thread model, setup's own throw helpers), it tries what
// ordinary C++ brings: a function-local static and a thread_local with dynamic initializers,
// and an exception thrown and caught. Prints "ok" and ends with 0, or names what failed.
#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

namespace {

int made = 0;
std::string make() {
  ++made;
  return std::string(40, 'x');
}

const std::string& shared() {
  static const std::string value = make();
  return value;
}

std::string& perThread() {
  thread_local std::string value = make();
  return value;
}

}  // namespace

int wmain() {
  std::string failed;
  if (shared().size() != 40 || &shared() != &shared()) failed += " function-local-static";
  perThread() += "y";
  if (perThread().size() != 41) failed += " thread_local";
  if (made != 2) failed += " initialized-" + std::to_string(made) + "-times";
  // The runtime's per-thread exception state is reached without touching the thread's last
  // error, which setup reads after such a call.
  SetLastError(ERROR_SHARING_VIOLATION);
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) failed += " last-error";
  std::fputs(failed.empty() ? "ok\n" : ("failed:" + failed + "\n").c_str(), stdout);
  return failed.empty() ? 0 : 1;
}
