// Keeps a file open without delete or write sharing, the way a running program holds
// its image, so that deleting or overwriting it fails while the object lives.
#pragma once

#include <windows.h>

#include <string_view>

#include "sys/handle.h"
#include "sys/wide.h"

namespace harness {

class HeldFile {
 public:
  explicit HeldFile(std::string_view path)
      : h_(CreateFileW(sys::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  bool held() const { return static_cast<bool>(h_); }

 private:
  sys::UniqueFile h_;
};

}  // namespace harness
