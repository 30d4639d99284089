// The names an open handle has: on its volume, and as a final path.
#include "sys/file_name.h"

#include <vector>

#include "path/path.h"
#include "sys/error.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace sys {

base::Result<std::wstring> nameOnVolume(HANDLE h, std::string_view op, std::string_view shown) {
  std::vector<unsigned char> buf(1024);
  while (true) {
    if (GetFileInformationByHandleEx(h, FileNameInfo, buf.data(), static_cast<DWORD>(buf.size()))) {
      const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buf.data());
      return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
    }
    if (GetLastError() != ERROR_MORE_DATA || buf.size() > (1u << 17)) {
      return base::unexpected(lastError(op, shown));
    }
    buf.resize(buf.size() * 2);
  }
}

base::Result<std::wstring> finalPathName(HANDLE h) {
  // Room for the longest path there is: Wine answers a short buffer with ERROR_MORE_DATA
  // instead of the size it needs.
  std::wstring buf(32768, L'\0');
  // A volume without a drive letter or mount folder still has its GUID name.
  for (DWORD volume : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | volume);
    if (n > 0 && n < buf.size()) {
      buf.resize(n);
      return buf;
    }
  }
  return base::fail(systemMessage(GetLastError()), GetLastError());
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring childName(const std::wstring& parent, std::wstring_view name) {
  std::wstring out = parent;
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

bool opensItself(HANDLE h, std::string_view path) {
  const std::string clean = path::clean(path);
  UniqueFile parent(CreateFileW(longPath(path::dir(clean)).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent) return false;
  auto folder = nameOnVolume(parent.get(), "open", path);
  auto self = nameOnVolume(h, "open", path);
  if (!folder || !self) return false;
  // The name as typed, and as its folder's entry spells it (a link's own entry, never its
  // target's): they differ for an 8.3 short name, or trailing dots and spaces the system
  // drops, and the name on the volume is one of them.
  const std::wstring typed = wide(path::base(clean));
  WIN32_FIND_DATAW entry;
  UniqueFind found(FindFirstFileW(longPath(clean).c_str(), &entry));
  for (const wchar_t* name : {typed.c_str(), found ? entry.cFileName : typed.c_str()}) {
    if (sameName(*self, childName(*folder, name))) return true;
  }
  return false;
}

}  // namespace sys
