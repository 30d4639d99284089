// Symbolic links for tests: made from the Linux side under Wine, with CreateSymbolicLinkW on Windows.
#include "links.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "cmdline/cmdline.h"
#include "path/path.h"
#include "sys/dir.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/wide.h"
#include "wait.h"

namespace harness {
namespace {

base::Status check(const std::string& link, LinkTo kind) {
  if (kind == LinkTo::Folder) {
    const DWORD attrs = GetFileAttributesW(sys::wide(link).c_str());
    const DWORD want = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & want) != want) {
      return base::fail("the folder link " + link + " is not a reparse point (attributes " +
                        std::to_string(attrs) + ")");
    }
    return {};
  }
  const std::string final = finalPathOf(link);
  if (final.empty() || sys::sameName(final, path::clean(link))) {
    return base::fail("the file link " + link + " does not lead elsewhere (final path \"" + final +
                      "\")");
  }
  return {};
}

}  // namespace

// Wine's own path conversions are exported by its kernel32; the results are heap memory.
std::string windowsPath(const std::string& unixPath) {
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos) return {};
  WCHAR* p = toDos(unixPath.c_str());
  if (!p) return {};
  std::string s = sys::narrow(p);
  HeapFree(GetProcessHeap(), 0, p);
  return s;
}

std::string unixPath(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  char* p = toUnix(sys::wide(windowsPath).c_str());
  if (!p) return {};
  std::string s(p);
  HeapFree(GetProcessHeap(), 0, p);
  return s;
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

base::Result<int> runLinux(const std::vector<std::string>& argv) {
  // A Linux process started from Wine gives us no handle to wait on: the shell writes the
  // status to a file under a temporary name and renames it when done.
  static std::atomic<unsigned> counter{0};
  wchar_t tmp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, tmp);
  const std::string done = path::join({sys::narrow(std::wstring_view(tmp, n)),
                                       "vessik-linux-" + std::to_string(GetCurrentProcessId()) +
                                           "-" + std::to_string(counter++) + ".status"});
  const std::string doneUnix = unixPath(done);
  const std::wstring shell = sys::wide(windowsPath("/bin/sh"));
  if (doneUnix.empty() || shell.empty()) return base::fail("no Wine path conversion here");
  std::vector<std::string> args = {
      "-c", "\"$@\"; echo $? > \"$0.part\" && /bin/mv \"$0.part\" \"$0\"", doneUnix};
  args.insert(args.end(), argv.begin(), argv.end());
  std::wstring line = sys::wide(cmdline::build("sh", args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return base::fail("could not start /bin/sh: error " + std::to_string(GetLastError()));
  }
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  const std::wstring doneW = sys::wide(done);
  if (!waitFor([&] { return GetFileAttributesW(doneW.c_str()) != INVALID_FILE_ATTRIBUTES; })) {
    return base::fail("/bin/sh did not report that " + argv.front() + " ended");
  }
  std::string status;
  {
    sys::UniqueFile f(CreateFileW(doneW.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    char buf[16];
    DWORD got = 0;
    if (f && ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) status.assign(buf, got);
  }
  DeleteFileW(doneW.c_str());
  if (status.empty() || status[0] < '0' || status[0] > '9') {
    return base::fail("no exit status from " + argv.front());
  }
  return std::atoi(status.c_str());
}

base::Result<bool> makeSymlink(const std::string& link, const std::string& target, LinkTo kind) {
  if (underWine()) {
    const std::string from = unixPath(link), to = unixPath(target);
    if (from.empty() || to.empty()) return base::fail("no Unix path for " + link + " or " + target);
    auto ln = runLinux({"/bin/ln", "-s", "--", to, from});
    if (!ln) return base::unexpected(ln.error());
    if (*ln != 0)
      return base::fail("ln -s " + to + " " + from + " ended with " + std::to_string(*ln));
  } else {
    DWORD flags = kind == LinkTo::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const std::wstring l = sys::wide(link), t = sys::wide(target);
    BOOL made = CreateSymbolicLinkW(l.c_str(), t.c_str(),
                                    flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Versions before Developer Mode do not know the flag.
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) {
      made = CreateSymbolicLinkW(l.c_str(), t.c_str(), flags);
    }
    if (!made && GetLastError() == ERROR_PRIVILEGE_NOT_HELD) return false;
    if (!made)
      return base::fail("CreateSymbolicLinkW failed: error " + std::to_string(GetLastError()));
  }
  if (auto ok = check(link, kind); !ok) return base::unexpected(ok.error());
  return true;
}

std::string finalPathOf(const std::string& p) {
  sys::UniqueFile f(CreateFileW(sys::longPath(p).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f) return {};
  std::wstring buf(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(f.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return sys::userPath(buf);
}

}  // namespace harness
