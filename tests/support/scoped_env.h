// Sets an environment variable of this process for one scope.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "sys/env.h"
#include "sys/wide.h"

namespace harness {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    wchar_t probe[1];
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(sys::wide(name_).c_str(), probe, 1) > 0 ||
        GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      old_ = sys::getEnv(name_);
    }
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& v) {
    SetEnvironmentVariableW(sys::wide(name_).c_str(), v ? sys::wide(*v).c_str() : nullptr);
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace harness
