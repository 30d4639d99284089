// The self-deleting program copy in the temporary folder.
#include "sys/temp.h"

#include "path/path.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/long_path.h"
#include "sys/wide.h"

namespace sys {
namespace {

base::Result<std::string> tempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) {
    const DWORD code = n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    return base::fail("temporary folder: " + systemMessage(code), code);
  }
  return narrow(std::wstring_view(buf, n));
}

}  // namespace

base::Result<TempProgram> writeTempProgram(std::string_view prefix, std::string_view data) {
  auto dir = tempDir();
  if (!dir) return base::unexpected(dir.error());
  std::string target;
  UniqueFile out;
  for (unsigned attempt = 0; !out; ++attempt) {
    target = path::join({*dir, std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount64()) + "-" +
                                   std::to_string(attempt) + ".exe"});
    out.reset(CreateFileW(longPath(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out && (GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
      return base::unexpected(lastError("open", target));
    }
  }
  const std::wstring w = longPath(target);
  auto written = writeAll(out.get(), target, data);
  out.reset();
  if (!written) {
    DeleteFileW(w.c_str());
    return base::unexpected(written.error());
  }
  // A second open, without write access: the first one has to be closed before the
  // system maps the file as a program.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueFile held(CreateFileW(w.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              &sa, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!held) {
    base::Error e = lastError("open", target);
    DeleteFileW(w.c_str());
    return base::unexpected(std::move(e));
  }
  return TempProgram{std::move(target), std::move(held)};
}

}  // namespace sys
