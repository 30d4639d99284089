// Running a program as a child with its own environment, input and captured output.
#include "harness.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "cmdline/cmdline.h"
#include "path/path.h"
#include "sys/handle.h"
#include "sys/module.h"
#include "sys/wide.h"

namespace harness {
namespace {

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

// Our environment with the options applied, as a CreateProcess block.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    const std::wstring key = upper(sys::wide(name)) + L"=";
    std::erase_if(entries,
                  [&](const std::wstring& e) { return upper(e.substr(0, key.size())) == key; });
    if (value) entries.push_back(sys::wide(name) + L"=" + sys::wide(*value));
  }
  std::wstring out;
  for (const auto& e : entries) out += e + L'\0';
  out += L'\0';
  return out;
}

struct Reader {
  HANDLE pipe;
  std::string data;
};

DWORD WINAPI readAll(void* arg) {
  auto* r = static_cast<Reader*>(arg);
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(r->pipe, buf, sizeof buf, &got, nullptr) && got > 0) r->data.append(buf, got);
  return 0;
}

struct Writer {
  HANDLE pipe;
  std::string data;
};

DWORD WINAPI writeAll(void* arg) {
  auto* w = static_cast<Writer*>(arg);
  DWORD put = 0;
  if (!w->data.empty())
    WriteFile(w->pipe, w->data.data(), static_cast<DWORD>(w->data.size()), &put, nullptr);
  CloseHandle(w->pipe);
  return 0;
}

bool makePipe(sys::UniqueFile& readEnd, sys::UniqueFile& writeEnd, bool childReads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return false;
  readEnd.reset(r);
  writeEnd.reset(w);
  // Only the child's end is inheritable.
  SetHandleInformation(childReads ? w : r, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

std::string binDir() { return path::dir(*sys::executablePath()); }

RunResult runToEnd(const RunOptions& options) {
  RunResult r = run(options);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.startError, "");
  return r;
}

RunResult run(const RunOptions& o) {
  RunResult result;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};

  sys::UniqueFile childIn, parentIn;
  if (o.input == Input::Null) {
    childIn.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr));
  } else if (o.input == Input::File) {
    childIn.reset(CreateFileW(sys::wide(o.inputFile).c_str(), GENERIC_READ, FILE_SHARE_READ, &sa,
                              OPEN_EXISTING, 0, nullptr));
  } else {
    makePipe(childIn, parentIn, true);
  }
  sys::UniqueFile outRead, outWrite, errRead, errWrite;
  makePipe(outRead, outWrite, false);
  if (!o.interleave) makePipe(errRead, errWrite, false);
  HANDLE childErr = o.interleave ? outWrite.get() : errWrite.get();

  std::vector<HANDLE> inherit = {childIn.get(), outWrite.get()};
  if (!o.interleave) inherit.push_back(errWrite.get());
  inherit.insert(inherit.end(), o.inherit.begin(), o.inherit.end());
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attrBuf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                            inherit.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = childIn.get();
  si.StartupInfo.hStdOutput = outWrite.get();
  si.StartupInfo.hStdError = childErr;
  si.lpAttributeList = attrs;

  std::wstring env = environmentBlock(o.env);
  std::wstring line = sys::wide(cmdline::build(o.argv0.value_or(o.program), o.args));
  std::wstring cwd = sys::wide(o.workingDirectory);
  PROCESS_INFORMATION pi{};
  const std::wstring app = sys::wide(o.program);
  const BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                 env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo,
                                 &pi);
  const DWORD startCode = ok ? 0 : GetLastError();
  if (!ok) ADD_FAILURE() << "could not start " << o.program << ": error " << startCode;
  DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    result.startError = "CreateProcess failed: " + std::to_string(startCode);
    return result;
  }
  sys::UniqueKernel process(pi.hProcess);
  CloseHandle(pi.hThread);
  // Our copies of the child's ends go, so the pipes end when the child's do.
  childIn.reset();
  outWrite.reset();
  errWrite.reset();

  Reader outReader{outRead.get(), {}};
  Reader errReader{errRead.get(), {}};
  sys::UniqueKernel outThread(CreateThread(nullptr, 0, readAll, &outReader, 0, nullptr));
  sys::UniqueKernel errThread;
  if (!o.interleave) errThread.reset(CreateThread(nullptr, 0, readAll, &errReader, 0, nullptr));
  std::unique_ptr<Writer> writer;
  sys::UniqueKernel inThread;
  if (o.input == Input::Pipe) {
    writer = std::make_unique<Writer>(Writer{parentIn.release(), o.inputBytes});
    inThread.reset(CreateThread(nullptr, 0, writeAll, writer.get(), 0, nullptr));
  }

  const ULONGLONG deadline = GetTickCount64() + o.timeoutMs;
  while (true) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(process.get(), o.killWhen && left > 1 ? 1 : left) != WAIT_TIMEOUT) {
      break;
    }
    const bool kill = o.killWhen && o.killWhen();
    if (!kill && GetTickCount64() < deadline) continue;
    (kill ? result.killed : result.timedOut) = true;
    TerminateProcess(process.get(), 0xDEAD);
    WaitForSingleObject(process.get(), 5000);
    break;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exitCode = code;
  // Once the child has ended, everything it wrote is in the pipes. Programs it started
  // may still hold them (Wine's desktop process, started for the first dialog, inherits
  // them), so the readers are stopped when the pipes are drained instead of at their end.
  for (auto [thread, pipe] :
       {std::pair{outThread.get(), outRead.get()}, std::pair{errThread.get(), errRead.get()}}) {
    if (!thread) continue;
    for (int i = 0; i < 2000; ++i) {
      DWORD avail = 0;
      if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
      Sleep(1);
    }
    while (WaitForSingleObject(thread, 20) == WAIT_TIMEOUT) CancelSynchronousIo(thread);
  }
  if (inThread) WaitForSingleObject(inThread.get(), 5000);
  result.out = std::move(outReader.data);
  result.err = std::move(errReader.data);
  return result;
}

std::size_t killProcessesUnder(const std::string& folder) {
  const std::wstring prefix = upper(sys::wide(path::clean(folder)) + L"\\");
  sys::UniqueFile snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return 0;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  std::vector<sys::UniqueKernel> killed;
  for (BOOL more = Process32FirstW(snap.get(), &pe); more; more = Process32NextW(snap.get(), &pe)) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                           FALSE, pe.th32ProcessID);
    if (!h) continue;
    sys::UniqueKernel proc(h);
    wchar_t buf[4096];
    DWORD n = 4096;
    if (!QueryFullProcessImageNameW(h, 0, buf, &n)) continue;
    if (upper(std::wstring(buf, n)).rfind(prefix, 0) != 0) continue;
    TerminateProcess(h, 1);
    killed.push_back(std::move(proc));
  }
  for (auto& k : killed) WaitForSingleObject(k.get(), 5000);
  return killed.size();
}

}  // namespace harness
