// File identity by handle, and the checks and the delete that rest on it.
#include "sys/identity.h"

#include <cstring>
#include <string>

#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/fs.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace sys {
namespace {

// Backup semantics opens directories as well as files.
constexpr DWORD kEntryItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

}  // namespace

base::Result<std::string> currentPath(HANDLE h) {
  auto p = finalPathName(h);
  if (!p) return base::unexpected(p.error());
  return narrow(*p);
}

base::Result<UniqueFile> openIdentity(std::string_view path, bool inheritable) {
  return openFile(path,
                  {FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, kEntryItself, inheritable});
}

base::Result<FileIdentity> identity(HANDLE h) {
  // On ReFS (Dev Drive) the 64-bit index is not unique: the 128-bit ID is. File systems and
  // systems that do not know this class fail it, and have only the index.
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    FileIdentity r{id.VolumeSerialNumber};
    std::memcpy(&r.low, id.FileId.Identifier, sizeof r.low);
    std::memcpy(&r.high, id.FileId.Identifier + sizeof r.low, sizeof r.high);
    return r;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    return base::fail(systemMessage(GetLastError()), GetLastError());
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

bool sameFile(std::string_view a, std::string_view b) {
  auto fa = openIdentity(a, false);
  auto fb = openIdentity(b, false);
  if (!fa || !fb) return false;
  auto ia = identity(fa->get());
  auto ib = identity(fb->get());
  return ia && ib && *ia == *ib;
}

base::Status removeIdentified(HANDLE h, bool directory) {
  auto want = identity(h);
  if (!want) return base::unexpected(want.error());
  auto where = finalPathName(h);
  if (!where) return base::unexpected(where.error());
  const std::string shown = narrow(*where);
  UniqueFile f(CreateFileW(where->c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           kShareAll, nullptr, OPEN_EXISTING, kEntryItself, nullptr));
  if (!f) {
    base::Error e = lastError("remove", shown);
    if (isNotFound(e)) return {};
    return base::unexpected(std::move(e));
  }
  auto found = identity(f.get());
  if (!found) return base::unexpected(found.error());
  if (*found != *want) return base::fail("remove " + shown + ": not the same file any more");

  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(f.get(), FileBasicInfo, &basic, sizeof basic)) {
    return base::unexpected(lastError("remove", shown));
  }
  const bool isDirectory = basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (isDirectory != directory || (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return base::fail("remove " + shown + ": not the kind of entry expected");
  }
  return deleteByHandle(f.get(), basic.FileAttributes, shown);
}

}  // namespace sys
