// The Installed-apps entry, read back through the registry. The key is the user's own, one
// for every run in this Wine prefix, so these tests run alone.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <thread>
#include <variant>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/dir.h"
#include "sys/registry.h"
#include "sys/wide.h"
#include "uninstall_entry.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;

const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VessikMeter";

using Value = std::variant<std::string, DWORD>;

std::optional<Value> readValue(const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(size);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, &type, data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type == REG_DWORD) return *reinterpret_cast<DWORD*>(data.data());
  if (type != REG_SZ) return std::nullopt;
  return sys::narrow(reinterpret_cast<const wchar_t*>(data.data()));
}

bool keyExists() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// A text of the file's version resource that Explorer shows, ProductVersion by default.
std::string versionResource(const std::string& exe,
                            const std::wstring& name = L"ProductVersion") {
  const std::wstring w = sys::wide(exe);
  DWORD ignored = 0;
  std::vector<BYTE> block(GetFileVersionInfoSizeW(w.c_str(), &ignored));
  if (block.empty() || !GetFileVersionInfoW(w.c_str(), 0, block.size(), block.data())) return {};
  wchar_t* text = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), (L"\\StringFileInfo\\040904B0\\" + name).c_str(),
                      reinterpret_cast<void**>(&text), &len)) {
    return {};
  }
  return sys::narrow(std::wstring_view(text, len ? len - 1 : 0));
}

std::string today() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char buf[16];
  snprintf(buf, sizeof buf, "%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
  return buf;
}

class UninstallEntryTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  std::string kept = path::join({inst, "vessik-meter-setup.exe"});

  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

  harness::RunResult install() {
    box.addBinaries();
    auto o = box.options();
    o.input = Input::Pipe;
    auto r = harness::run(o);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    harness::killProcessesUnder(inst);
    return r;
  }
};

TEST_F(UninstallEntryTest, InstallWritesEveryValue) {
  const std::string before = today();
  install();
  const std::string after = today();

  std::uint64_t bytes = 0;
  for (const char* name : {"vessik-widget.exe", "vessik-meter.exe", "vessik-meter-setup.exe"}) {
    bytes += harness::readText(path::join({inst, name})).size();
  }
  const std::string uninstall = "\"" + kept + "\" -uninstall";
  struct Case {
    const wchar_t* name;
    Value want;
  } cases[] = {
      {L"DisplayName", std::string(VESSIK_PRODUCT_NAME)},
      {L"Publisher", std::string(VESSIK_PUBLISHER)},
      {L"DisplayVersion", versionResource(box.setupExe())},
      {L"DisplayIcon", path::join({inst, "vessik-widget.exe"})},
      {L"InstallLocation", inst},
      {L"UninstallString", uninstall},
      {L"QuietUninstallString", uninstall + " -quiet"},
      {L"EstimatedSize", static_cast<DWORD>((bytes + 1023) / 1024)},
      {L"NoModify", DWORD{1}},
      {L"NoRepair", DWORD{1}},
  };
  ASSERT_FALSE(std::get<std::string>(cases[2].want).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(sys::narrow(c.name));
    auto v = readValue(c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.want);
  }
  auto date = readValue(L"InstallDate");
  ASSERT_TRUE(date);
  EXPECT_TRUE(*date == Value(before) || *date == Value(after));
}

// The names of the entry and those Explorer shows for setup.exe are the configured ones.
TEST_F(UninstallEntryTest, TheVersionResourceNamesTheConfiguredProductAndPublisher) {
  EXPECT_EQ(versionResource(box.setupExe(), L"CompanyName"), VESSIK_PUBLISHER);
  EXPECT_EQ(versionResource(box.setupExe(), L"ProductName"), VESSIK_PRODUCT_NAME);
  EXPECT_EQ(versionResource(box.setupExe(), L"FileDescription"), VESSIK_PRODUCT_NAME " Setup");
  EXPECT_EQ(sys::narrow(kKey), setup::kUninstallKey);
}

// Without a widget installed the icon is the kept copy's, which every install has.
TEST_F(UninstallEntryTest, TheIconIsTheKeptCopysWithoutAWidget) {
  box.copyBuilt("meter_standin.exe", box.src, "vessik-meter.exe");
  auto o = box.options();
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  ASSERT_EQ(r.exitCode, 0u) << r.out << r.err;
  ASSERT_FALSE(exists(path::join({inst, "vessik-widget.exe"})));
  EXPECT_EQ(readValue(L"DisplayIcon"), Value(kept));
}

TEST_F(UninstallEntryTest, AStaleEntryIsRewritten) {
  ASSERT_TRUE(
      sys::writeUserValues(sys::narrow(kKey), {{"InstallLocation", path::join({box.root, "gone"})},
                                               {"DisplayVersion", std::string("0.0.1")}}));

  install();
  EXPECT_EQ(readValue(L"InstallLocation"), Value(inst));
  EXPECT_EQ(readValue(L"DisplayVersion"), Value(versionResource(box.setupExe())));
  EXPECT_EQ(readValue(L"UninstallString"), Value("\"" + kept + "\" -uninstall"));
}

TEST_F(UninstallEntryTest, UninstallRemovesTheEntryAlsoWhenThereIsNone) {
  install();
  ASSERT_TRUE(keyExists());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto o = box.options({"-uninstall"});
    o.input = Input::Pipe;
    auto r = harness::run(o);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_NE(r.out.find("Removing uninstall entry...\n  Uninstall entry removed.\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(keyExists());
  }
}

// What a deployment tool runs: the entry's own quiet command line, unattended.
TEST_F(UninstallEntryTest, TheQuietUninstallStringRemovesEverythingUnattended) {
  install();
  auto line = readValue(L"QuietUninstallString");
  ASSERT_TRUE(line);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(sys::wide(std::get<std::string>(*line)).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  harness::RunOptions o = box.options();
  o.program = sys::narrow(argv[0]);
  o.args.clear();
  for (int i = 1; i < argc; ++i) o.args.push_back(sys::narrow(argv[i]));
  LocalFree(argv);
  o.input = Input::Null;  // a console, but nobody answers
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Removed vessik-meter-setup.exe\n"), std::string::npos) << r.out;
  EXPECT_FALSE(keyExists());
  EXPECT_TRUE(harness::waitFor([&] {
    auto temp = sys::listDirectory(box.temp);
    return !exists(kept) && temp && temp->empty();
  }));
}

// What a package manager does to reinstall or upgrade: the entry's quiet uninstall, run from
// the kept copy, and at once a quiet install of a new version. The install waits for the
// removal helper, which here works a second longer (the test holds the old copy, as Windows
// may hold the image of the uninstaller that ran from it), and then installs anew.
TEST_F(UninstallEntryTest, AQuietUninstallFromTheKeptCopyThenAtOnceAQuietInstall) {
  install();
  const std::string fresh = path::join({box.root, "new"});
  for (const auto& [built, name] : {std::pair{"setup.exe", "setup.exe"},
                                    {"widget_standin.exe", "vessik-widget.exe"},
                                    {"meter_standin.exe", "vessik-meter.exe"}}) {
    box.copyBuilt(built, fresh, name);
    const std::string file = path::join({fresh, name});
    harness::writeText(file, harness::readText(file) + "new version");
  }
  std::optional<harness::HeldFile> lock(std::in_place, kept);
  ASSERT_TRUE(lock->held());
  auto uninstall = box.options({"-quiet", "-uninstall"});
  uninstall.program = kept;
  auto u = harness::runToEnd(uninstall);
  EXPECT_EQ(u.exitCode, 0u) << u.out << u.err;
  EXPECT_EQ(u.err, "");

  harness::RunResult r;
  std::thread installing([&] {
    auto o = box.options({"-quiet"});
    o.program = path::join({fresh, "setup.exe"});
    r = harness::runToEnd(o);
  });
  Sleep(1000);
  lock.reset();
  installing.join();
  EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::uint64_t bytes = 0;
  for (const auto& [from, to] : {std::pair{"setup.exe", "vessik-meter-setup.exe"},
                                 {"vessik-widget.exe", "vessik-widget.exe"},
                                 {"vessik-meter.exe", "vessik-meter.exe"}}) {
    SCOPED_TRACE(to);
    const std::string installed = harness::readText(path::join({inst, to}));
    EXPECT_EQ(installed, harness::readText(path::join({fresh, from})));
    bytes += installed.size();
  }
  EXPECT_EQ(readValue(L"UninstallString"), Value("\"" + kept + "\" -uninstall"));
  EXPECT_EQ(readValue(L"EstimatedSize"), Value(static_cast<DWORD>((bytes + 1023) / 1024)));
}

}  // namespace
