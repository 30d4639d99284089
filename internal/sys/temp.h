// A program copied into the temporary folder that goes away by itself.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/handle.h"

namespace sys {

struct TempProgram {
  std::string path;
  // Open for delete-on-close and inheritable: the file is deleted when the last handle to
  // it closes, the one a child inherits included.
  UniqueFile deleteOnClose;
};

// Writes data to a new file named prefix + a unique part + ".exe" in the temporary folder,
// then holds it open for delete-on-close, shared for reading and deleting only so that the
// system can still start it (it refuses an image that someone may write to).
[[nodiscard]] base::Result<TempProgram> writeTempProgram(std::string_view prefix,
                                                         std::string_view data);

}  // namespace sys
