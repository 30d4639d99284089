// Move-only owners of system handles, one alias per family.
#pragma once

#include <windows.h>

#include <utility>

namespace sys {

template <class Traits>
class Unique {
 public:
  using Type = typename Traits::Type;

  Unique() = default;
  explicit Unique(Type h) : h_(h) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
    return *this;
  }
  ~Unique() { reset(); }

  Type get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::invalid(); }
  Type release() { return std::exchange(h_, Traits::invalid()); }
  void reset(Type h = Traits::invalid()) {
    if (h_ != Traits::invalid()) {
      // Closing must not replace the error code a caller is about to report.
      const DWORD saved = GetLastError();
      Traits::close(h_);
      SetLastError(saved);
    }
    h_ = h;
  }

 private:
  Type h_ = Traits::invalid();
};

struct FileTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { CloseHandle(h); }
};

// Process, thread and other kernel objects that use null for "none".
struct KernelTraits {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { CloseHandle(h); }
};

struct FindTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { FindClose(h); }
};

struct ModuleTraits {
  using Type = HMODULE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { FreeLibrary(h); }
};

struct RegKeyTraits {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static void close(Type h) { RegCloseKey(h); }
};

using UniqueFile = Unique<FileTraits>;
using UniqueKernel = Unique<KernelTraits>;
using UniqueFind = Unique<FindTraits>;
using UniqueModule = Unique<ModuleTraits>;
using UniqueRegKey = Unique<RegKeyTraits>;

}  // namespace sys
