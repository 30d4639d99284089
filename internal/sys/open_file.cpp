// One CreateFileW call for every way setup opens a file.
#include "sys/open_file.h"

#include "sys/error.h"
#include "sys/long_path.h"

namespace sys {

base::Result<UniqueFile> openFile(std::string_view path, const OpenMode& mode) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, mode.inheritable ? TRUE : FALSE};
  UniqueFile f(CreateFileW(longPath(path).c_str(), mode.access, mode.share, &sa, mode.disposition,
                           mode.flags, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  return f;
}

}  // namespace sys
