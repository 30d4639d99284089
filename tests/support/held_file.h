// Keeps a file open without delete or write sharing, the way a running program holds
// its image, so that deleting or overwriting it fails while the object lives; with share
// 0 not even reading it works.
#pragma once

#include <windows.h>

#include <string_view>

#include "sys/handle.h"
#include "sys/wide.h"

namespace harness {

class HeldFile {
 public:
  explicit HeldFile(std::string_view path, DWORD share = FILE_SHARE_READ)
      : h_(CreateFileW(sys::wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  bool held() const { return static_cast<bool>(h_); }

 private:
  sys::UniqueFile h_;
};

}  // namespace harness
