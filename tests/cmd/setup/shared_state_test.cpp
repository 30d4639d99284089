// Tests that touch what every process of the machine (or Wine prefix) shares, so they run
// alone: the real taskkill ends every widget, the startup-approval entry lives in the
// user's registry, where any other uninstall would delete it too, and Claude Code's managed
// settings in Program Files would warn in every other install.
#include <gtest/gtest.h>
#include <windows.h>

#include "known_folder.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/fs.h"
#include "sys/wide.h"

namespace {

harness::RunResult uninstall(const harness::Sandbox& box, const std::string& path) {
  auto o = box.options({"-uninstall"});
  o.input = harness::Input::Pipe;
  o.env["PATH"] = path;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  return r;
}

TEST(SharedState, RunningWidgetIsStoppedByTaskkillAndBothBinariesGo) {
  harness::Sandbox box;
  const std::string inst = box.installDir();
  box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
  box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
  auto started = box.startWidget(path::join({inst, "vessik-widget.exe"}));
  ASSERT_TRUE(started) << started.error().text;
  auto r = uninstall(box, box.tools + ";" + harness::systemDir());
  EXPECT_NE(
      r.out.find("Removing binaries...\n  Removed vessik-widget.exe\n  Removed vessik-meter.exe\n"),
      std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(harness::exists(path::join({inst, "vessik-widget.exe"})));
}

TEST(SharedState, UninstallRemovesTheShortcutAndTheStartupApprovalValue) {
  harness::Sandbox box;
  harness::writeText(box.shortcut(), "a shortcut");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                            L"StartupApproved\\StartupFolder",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE disabled[12] = {3};
  ASSERT_EQ(RegSetValueExW(key, L"Vessik Widget.lnk", 0, REG_BINARY, disabled, sizeof disabled),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"Other.lnk", 0, REG_BINARY, disabled, sizeof disabled),
            ERROR_SUCCESS);

  auto r = uninstall(box, box.tools);
  EXPECT_NE(r.out.find("Removing autostart entry...\n  Autostart removed.\n\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(harness::exists(box.shortcut()));
  EXPECT_EQ(RegQueryValueExW(key, L"Vessik Widget.lnk", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, L"Other.lnk", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegDeleteValueW(key, L"Other.lnk");
  RegCloseKey(key);

  // Again with nothing left: still the success line and no warning.
  auto again = uninstall(box, box.tools);
  EXPECT_NE(again.out.find("Removing autostart entry...\n  Autostart removed.\n\n"),
            std::string::npos);
  EXPECT_EQ(again.err, "");
}

// Managed settings in the ClaudeCode folder of Program Files (the known folder, wherever it
// lies), managed-settings.json and the drop-ins of managed-settings.d: each reason Claude
// Code will not show the entry is a warning line and a warnings entry, after the entry is
// written; the run still ends with status 0.
TEST(SharedState, ManagedSettingsThatHideTheEntryAreWarnings) {
  const std::string managed =
      path::join({harness::shellKnownFolder(FOLDERID_ProgramFiles), "ClaudeCode"});
  ASSERT_FALSE(harness::exists(managed)) << "managed settings of this machine's own";
  // Program Files takes new folders only from administrators (on Windows; as root under Wine).
  if (!CreateDirectoryW(sys::wide(managed).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) GTEST_SKIP() << "this user may not make " << managed;
    FAIL() << "mkdir " << managed << ": error " << code;
  }
  struct Removed {
    const std::string& dir;
    ~Removed() { EXPECT_TRUE(sys::removeAll(dir)); }
  } removed{managed};
  const std::string file = path::join({managed, "managed-settings.json"});
  const std::string dropIn = path::join({managed, "managed-settings.d", "10-hooks.json"});
  harness::writeText(file, R"({"statusLine":{"type":"command","command":"corp.sh"}})");
  harness::writeText(dropIn, R"({"disableAllHooks":true,"allowManagedHooksOnly":true})");
  harness::Sandbox box;
  box.addBinaries();
  auto o = box.options();
  o.input = harness::Input::Pipe;
  auto r = harness::runToEnd(o);
  harness::killProcessesUnder(box.root);
  const std::string hidden = "  Warning: Claude Code will not show the status line: ";
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Claude Code statusline configured.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "  Warning: Claude Code shows the status line set in " + file + " instead\n" +
                       hidden + "disableAllHooks is true in " + dropIn + "\n" + hidden + dropIn +
                       " allows only managed hooks\n");
}

}  // namespace
