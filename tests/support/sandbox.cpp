// The per-test sandbox profile, what runs in it, and the whole-file helpers of tests.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "path/path.h"
#include "scoped_env.h"
#include "sys/process.h"
#include "wait.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/wide.h"

namespace harness {

std::string systemDir() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return sys::narrow(std::wstring_view(buf, n));
}

void expectRefusedAfterTheWait(const Sandbox& box, std::vector<std::string> args) {
  const ULONGLONG start = GetTickCount64();
  auto r = runToEnd(box.options(std::move(args)));
  EXPECT_GE(GetTickCount64() - start, 10000u);
  EXPECT_EQ(r.exitCode, 1618u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Setup is already running.\n");
}

std::string readText(std::string_view p) {
  auto r = sys::readFile(p);
  return r ? *r : std::string();
}

void writeText(std::string_view p, std::string_view data) {
  if (auto made = sys::mkdirAll(path::dir(p)); !made) throw std::runtime_error(made.error().text);
  if (auto w = sys::writeFile(p, data); !w) throw std::runtime_error(w.error().text);
}

bool exists(std::string_view p) { return static_cast<bool>(sys::stat(p)); }

std::vector<std::string> names(std::string_view dir) {
  std::vector<std::string> out;
  if (auto entries = sys::listDirectory(dir)) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  return out;
}

void editResource(const std::string& exe, const std::string& name,
                  const std::function<void(std::string&)>& edit) {
  // Mapped as a data file, the image lies as it is on disk: a resource's place in the
  // mapping is its place in the file.
  HMODULE m = LoadLibraryExW(sys::wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) throw std::runtime_error("cannot load " + exe + " as a data file");
  HRSRC found = FindResourceW(m, sys::wide(name).c_str(), RT_RCDATA);
  const char* data =
      found ? static_cast<const char*>(LockResource(LoadResource(m, found))) : nullptr;
  const DWORD size = found ? SizeofResource(m, found) : 0;
  const auto* base = reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(m) & ~ULONG_PTR{3});
  const std::string resource = data ? std::string(data, size) : std::string();
  FreeLibrary(m);
  if (!data || size == 0) throw std::runtime_error(exe + " has no resource " + name);
  const std::size_t offset = static_cast<std::size_t>(data - base);
  std::string image = readText(exe);
  if (image.compare(offset, size, resource) != 0) {
    throw std::runtime_error("the resource " + name + " is not where the mapping says");
  }
  std::string edited = resource;
  edit(edited);
  if (edited.size() != resource.size()) throw std::runtime_error("an edit changed the size");
  image.replace(offset, size, edited);
  writeText(exe, image);
}

void damageResource(const std::string& exe, const std::string& name) {
  editResource(exe, name, [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x10; });
}

void renameResource(const std::string& exe, const std::string& name, wchar_t last) {
  // The resource directory holds each name once, in upper case, as a UTF-16 count and text.
  std::string entry(1, static_cast<char>(name.size()));
  entry += '\0';
  for (char c : name)
    entry += {static_cast<char>(std::toupper(static_cast<unsigned char>(c))), '\0'};
  std::string image = readText(exe);
  const std::size_t at = image.find(entry);
  if (at == std::string::npos || image.find(entry, at + 1) != std::string::npos) {
    throw std::runtime_error(exe + " does not name the resource " + name + " once");
  }
  image[at + entry.size() - 2] = static_cast<char>(last);
  writeText(exe, image);
}

Sandbox::Sandbox() {
  static std::atomic<unsigned> counter{0};
  wchar_t tmp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, tmp);
  root = path::join(
      {sys::narrow(std::wstring_view(tmp, n)),
       "vessik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++)});
  (void)sys::removeAll(root);
  src = path::join({root, "src"});
  profile = path::join({root, "profile"});
  local = path::join({profile, "AppData", "Local"});
  roaming = path::join({profile, "AppData", "Roaming"});
  startup = path::join({roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Startup"});
  work = path::join({root, "work"});
  tools = path::join({root, "tools"});
  temp = path::join({root, "temp"});
  for (const auto& d : {src, local, startup, work, tools, temp}) {
    if (auto made = sys::mkdirAll(d); !made) throw std::runtime_error(made.error().text);
  }
  copyBuilt("setup.exe", src, "setup.exe");
  copyBuilt("powershell_standin.exe", tools, "powershell.exe");
}

Sandbox::~Sandbox() {
  killProcessesUnder(root);
  if (linked_ && underWine()) (void)runLinux({"/bin/rm", "-rf", "--", unixPath(root)});
  (void)sys::removeAll(root);
}

base::Result<bool> Sandbox::symlink(const std::string& link, const std::string& target,
                                    LinkTo kind) {
  linked_ = true;
  return makeSymlink(link, target, kind);
}

std::string Sandbox::setupExe() const { return path::join({src, "setup.exe"}); }
std::string Sandbox::installDir() const { return path::join({local, "vessik-meter"}); }
std::string Sandbox::settingsPath() const {
  return path::join({profile, ".claude", "settings.json"});
}
std::string Sandbox::shortcut() const { return path::join({startup, "Vessik Widget.lnk"}); }
std::string Sandbox::logPath() const { return path::join({root, "standin.log"}); }

void Sandbox::copyBuilt(std::string_view built, std::string_view dir, std::string_view name) const {
  const std::string from = path::join({binDir(), built});
  const std::string to = path::join({dir, name});
  if (auto made = sys::mkdirAll(dir); !made) throw std::runtime_error(made.error().text);
  if (!CopyFileW(sys::wide(from).c_str(), sys::wide(to).c_str(), FALSE)) {
    throw std::runtime_error("copy " + from + " to " + to +
                             " failed: " + std::to_string(GetLastError()));
  }
}

void Sandbox::addBinaries() const {
  copyBuilt("widget_standin.exe", src, "vessik-widget.exe");
  copyBuilt("meter_standin.exe", src, "vessik-meter.exe");
}

RunOptions Sandbox::options(std::vector<std::string> args) const {
  RunOptions o;
  o.program = setupExe();
  o.args = std::move(args);
  o.env["LOCALAPPDATA"] = local;
  o.env["APPDATA"] = roaming;
  o.env["USERPROFILE"] = profile;
  o.env["VESSIK_METER_CONFIG"] = std::nullopt;
  o.env["CLAUDE_CONFIG_DIR"] = std::nullopt;
  o.env["TMP"] = temp;
  o.env["TEMP"] = temp;
  o.env["VESSIK_STANDIN_LOG"] = logPath();
  o.env["VESSIK_STANDIN_EXIT"] = std::nullopt;
  // Only the sandbox's own programs: no real taskkill can reach another test's widget.
  o.env["PATH"] = tools;
  o.workingDirectory = work;
  return o;
}

std::string Sandbox::log() const { return readText(logPath()); }

base::Status Sandbox::startWidget(const std::string& exe, unsigned lingerMs) const {
  const std::size_t before = log().size();
  {
    ScopedEnv logTo("VESSIK_STANDIN_LOG", logPath());
    ScopedEnv linger("VESSIK_STANDIN_LINGER_MS", std::to_string(lingerMs));
    base::Status started = sys::startDetached(exe, {}, {}, path::dir(exe));
    if (!started) return started;
  }
  if (!waitFor([&] { return log().find("widget started", before) != std::string::npos; })) {
    return base::fail("the widget at " + exe + " did not start: " + log());
  }
  return {};
}

}  // namespace harness
