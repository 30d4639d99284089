#include "sys/file_name.h"

#include <vector>

#include "sys/error.h"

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

}  // namespace sys
