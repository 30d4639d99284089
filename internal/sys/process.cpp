// Finding programs on PATH and starting them, waited for or detached.
#include "sys/process.h"

#include <windows.h>

#include <algorithm>

#include "cmdline/cmdline.h"
#include "path/path.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/wide.h"

namespace sys {

base::Result<std::string> lookPath(std::string_view name) {
  std::vector<std::string> candidates;
  const std::string file(name);
  const std::string base = path::base(file);
  if (base.find('.') != std::string::npos) {
    candidates.push_back(file);
  } else {
    candidates.push_back(file + ".com");
    candidates.push_back(file + ".exe");
  }
  const std::string pathVar = getEnv("PATH");
  std::size_t start = 0;
  while (start <= pathVar.size()) {
    std::size_t end = pathVar.find(';', start);
    if (end == std::string::npos) end = pathVar.size();
    std::string entry = pathVar.substr(start, end - start);
    start = end + 1;
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // A relative entry would resolve against the current folder, where anything may lie.
    if (!path::isAbsolute(entry)) continue;
    for (const auto& c : candidates) {
      const std::string full = path::join({entry, c});
      auto info = stat(full);
      if (info && !info->isDirectory()) return full;
    }
  }
  return base::fail("exec: \"" + file + "\": executable file not found in %PATH%");
}

namespace {

base::Result<UniqueFile> openNull() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueFile h(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr));
  if (!h) return base::unexpected(lastError("open", "NUL"));
  return h;
}

// An inheritable copy of one of our standard handles, or of the null device.
base::Result<UniqueFile> childHandle(Stream s, DWORD which) {
  if (s == Stream::Inherit) {
    HANDLE own = GetStdHandle(which);
    HANDLE dup = nullptr;
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &dup, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      return UniqueFile(dup);
    }
  }
  return openNull();
}

struct Child {
  UniqueKernel process;
};

// cwd null: ours.
base::Result<Child> start(std::string_view program, const std::vector<std::string>& args,
                          Stdio stdio, DWORD flags, const std::vector<void*>& extra = {},
                          const wchar_t* cwd = nullptr) {
  auto in = childHandle(stdio.in, STD_INPUT_HANDLE);
  if (!in) return base::unexpected(in.error());
  auto out = childHandle(stdio.out, STD_OUTPUT_HANDLE);
  if (!out) return base::unexpected(out.error());
  auto err = childHandle(stdio.err, STD_ERROR_HANDLE);
  if (!err) return base::unexpected(err.error());

  std::vector<HANDLE> handles = {in->get(), out->get(), err->get()};
  handles.insert(handles.end(), extra.begin(), extra.end());
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attrBuf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
    return base::unexpected(lastError("start", program));
  }
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } guard{attrs};
  // Only these handles go to the child.
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return base::unexpected(lastError("start", program));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = handles[0];
  si.StartupInfo.hStdOutput = handles[1];
  si.StartupInfo.hStdError = handles[2];
  si.lpAttributeList = attrs;

  // argv[0] keeps the path as given; only the name the system opens may need the long form.
  const std::wstring app = longPath(program);
  std::wstring line = wide(cmdline::build(program, args));
  PROCESS_INFORMATION pi{};
  // The full path goes in as the application name, so Windows searches no folder itself.
  auto create = [&](DWORD f) {
    return CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                          f | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          cwd, &si.StartupInfo, &pi);
  };
  BOOL ok = create(flags);
  if (!ok && (flags & CREATE_BREAKAWAY_FROM_JOB)) {
    // Leaving our job is only a nicety (a job that forbids it answers access denied):
    // start inside it rather than not at all.
    ok = create(flags & ~CREATE_BREAKAWAY_FROM_JOB);
  }
  if (!ok) return base::unexpected(lastError("start", program));
  CloseHandle(pi.hThread);
  return Child{UniqueKernel(pi.hProcess)};
}

}  // namespace

base::Result<std::uint32_t> runAndWait(std::string_view program,
                                       const std::vector<std::string>& args, Stdio stdio) {
  auto child = start(program, args, stdio, 0);
  if (!child) return base::unexpected(child.error());
  WaitForSingleObject(child->process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(child->process.get(), &code)) {
    return base::unexpected(lastError("wait", program));
  }
  return static_cast<std::uint32_t>(code);
}

base::Status runChecked(std::string_view program, const std::vector<std::string>& args,
                        Stdio stdio) {
  auto code = runAndWait(program, args, stdio);
  if (!code) return base::unexpected(code.error());
  if (*code != 0) return base::fail("exit status " + std::to_string(*code));
  return {};
}

base::Status startDetached(std::string_view program, const std::vector<std::string>& args,
                           const std::vector<void*>& inherit, std::string_view dir) {
  const std::wstring w = wide(dir);
  const wchar_t* cwd = w.c_str();
  // A current folder holds MAX_PATH - 2 characters and the backslash the system adds; the
  // system folder always fits.
  wchar_t system[MAX_PATH];
  if (w.empty() || w.size() > MAX_PATH - 2) {
    cwd = GetSystemDirectoryW(system, MAX_PATH) ? system : nullptr;
  }
  auto child =
      start(program, args, Stdio{},
            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB, inherit, cwd);
  if (!child) return base::unexpected(child.error());
  return {};
}

}  // namespace sys
