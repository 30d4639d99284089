// The entries of one folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sys {

struct DirEntry {
  std::string name;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
};

// Every entry of dir but "." and "..", in the order the file system gives them.
[[nodiscard]] base::Result<std::vector<DirEntry>> listDirectory(std::string_view dir);

// Whether two names are the same for the file system (ordinal, case-insensitive).
bool sameName(std::string_view a, std::string_view b);

}  // namespace sys
