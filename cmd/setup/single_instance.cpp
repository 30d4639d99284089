// The instance name of an install directory and the wait for it.
#include "single_instance.h"

#include <windows.h>

#include <cstdint>

#include "path/path.h"
#include "sys/long_path.h"
#include "sys/sync.h"
#include "sys/wide.h"

namespace setup {
namespace {

// The absolute form the system would open: a relative LOCALAPPDATA resolves against the
// current folder, as every file operation of the run does.
std::wstring fullPath(std::string_view p) {
  const std::wstring w = sys::wide(path::clean(p));
  std::wstring buf = sys::fullPathName(w);
  if (buf.empty()) return w;
  while (buf.size() > 3 && buf.back() == L'\\') buf.pop_back();
  return buf;
}

// File names compare without regard to case; the invariant upper case stands for that.
std::wstring upper(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s.size(), L'\0');
  const int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), static_cast<int>(s.size()),
                    out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return s;
  out.resize(n);
  return out;
}

}  // namespace

std::string instanceLockName(std::string_view installDir) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (wchar_t c : upper(fullPath(installDir))) {
    for (int shift = 0; shift < 16; shift += 8) {
      h ^= (static_cast<std::uint16_t>(c) >> shift) & 0xff;
      h *= 0x100000001b3ull;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "Local\\VessikMeterSetup-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xf];
  return name;
}

base::Result<sys::UniqueKernel> claimInstance(std::string_view installDir,
                                              sys::WaitClock& clock) {
  return sys::claimName(instanceLockName(installDir), 10000, clock);
}

}  // namespace setup
