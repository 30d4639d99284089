// Folder listings and the file system's name comparison.
#include "sys/dir.h"

#include "path/path.h"
#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/wide.h"

namespace sys {

base::Result<std::vector<DirEntry>> listDirectory(std::string_view dir) {
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAW fd{};
  UniqueFind find(FindFirstFileExW(longPath(path::join({dir, "*"})).c_str(), FindExInfoBasic, &fd,
                                   FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    if (GetLastError() == ERROR_NO_MORE_FILES) return entries;
    return base::unexpected(lastError("open", dir));
  }
  do {
    std::wstring_view n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    entries.push_back({narrow(n), fd.dwFileAttributes,
                       (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow});
  } while (FindNextFileW(find.get(), &fd));
  if (GetLastError() != ERROR_NO_MORE_FILES) return base::unexpected(lastError("read", dir));
  return entries;
}

bool sameName(std::string_view a, std::string_view b) {
  return sameName(std::wstring_view(wide(a)), std::wstring_view(wide(b)));
}

}  // namespace sys
