// One CreateFileW call for every way setup opens a file, and the log's open.
#include "sys/open_file.h"

#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/long_path.h"

namespace sys {

base::Result<UniqueFile> openFile(std::string_view path, const OpenMode& mode) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, mode.inheritable ? TRUE : FALSE};
  UniqueFile f(CreateFileW(longPath(path).c_str(), mode.access, mode.share, &sa, mode.disposition,
                           mode.flags, nullptr));
  if (!f) return base::unexpected(lastError("open", path));
  return f;
}

namespace {

constexpr DWORD kLogShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The entry at w for appending, with flags; an existing one first, then a new one, so that
// a link that leads nowhere is never made to create its target (Wine follows it).
UniqueFile openForAppend(const std::wstring& w, DWORD flags) {
  UniqueFile f;
  for (int attempt = 0; attempt < 3 && !f; ++attempt) {
    f.reset(CreateFileW(w.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kLogShare, nullptr,
                        OPEN_EXISTING, flags, nullptr));
    if (f || GetLastError() != ERROR_FILE_NOT_FOUND) break;
    f.reset(CreateFileW(w.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kLogShare, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    if (!f && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return f;
}

// The entry at w opened to write, as a pipe, a console or a device is; a pipe whose
// instances are all taken is waited for a moment, as a client should.
base::Result<UniqueFile> openForWrite(const std::wstring& w, std::string_view path) {
  auto open = [&] {
    return UniqueFile(CreateFileW(w.c_str(), GENERIC_WRITE, kLogShare, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  UniqueFile f = open();
  if (!f && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(w.c_str(), 5000)) f = open();
  if (!f) return base::unexpected(lastError("open", path));
  return f;
}

base::Unexpected<base::Error> aLink(std::string_view path) {
  return base::fail("open " + std::string(path) + ": the log file is a link", kErrorLink);
}

}  // namespace

base::Result<UniqueFile> openLog(std::string_view path) {
  const std::wstring w = longPath(path);
  // What is no disk file is opened this once: every open of a pipe is a connection, and its
  // server may offer only one.
  DWORD unwritable = 0;
  if (auto device = openForWrite(w, path); !device) {
    unwritable = device.error().code;
  } else if (GetFileType(device->get()) != FILE_TYPE_DISK) {
    return device;
  }
  UniqueFile f = openForAppend(w, FILE_FLAG_OPEN_REPARSE_POINT);
  // A name that is there yet does not open is a link that leads nowhere (Wine shows it so).
  if (!f && GetLastError() == ERROR_FILE_EXISTS) return aLink(path);
  if (!f) return base::unexpected(lastError("open", path));
  // No disk file after all: why it would not open for writing.
  if (GetFileType(f.get()) != FILE_TYPE_DISK) {
    return base::unexpected(osError("open", path, unwritable));
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool reparse =
      GetFileInformationByHandleEx(f.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if ((reparse && IsReparseTagNameSurrogate(tag.ReparseTag)) || !opensItself(f.get(), path)) {
    return aLink(path);
  }
  // Another kind of reparse point (a file kept in the cloud, say) is opened as such files
  // are, through its file system's own handling.
  if (reparse) {
    f = openForAppend(w, 0);
    if (!f) return base::unexpected(lastError("open", path));
  }
  return f;
}

}  // namespace sys
