// The install procedure in-process: its summary and error dialogs, exactly.
#include <gtest/gtest.h>
#include <windows.h>

#include "fake_console.h"
#include "inprocess.h"
#include "install.h"
#include "path/path.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace {

using harness::FakeConsole;

const std::string kTitle = "Vessik Meter \xE2\x80\x94 Setup";

class InstallDialogTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::SandboxEnvironment env{box};
  std::string inst = box.installDir();

  int install(FakeConsole& c) { return setup::runInstall(c, box.setupExe()); }
};

TEST_F(InstallDialogTest, SuccessShowsTheInformationDialog) {
  box.addBinaries();
  FakeConsole c;
  EXPECT_EQ(install(c), 0);
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_EQ(c.dialogs()[0].title, kTitle);
  EXPECT_EQ(c.dialogs()[0].text,
            "Setup complete!\n\nWidget is running and set to autostart.\n\nTo log in, use the "
            "\"Login in Browser\"\nmenu item from the tray icon.");
  EXPECT_FALSE(c.dialogs()[0].error);
}

TEST_F(InstallDialogTest, DecliningAutostartCreatesNothingYetTheDialogStillSaysAutostart) {
  box.addBinaries();
  FakeConsole c(true, {"n\n"});
  EXPECT_EQ(install(c), 0);
  EXPECT_NE(c.out().find("  OK    vessik-meter.exe\n\nEnable autostart for vessik-widget? [Y/n] \n"
                         "  Claude Code statusline configured.\n"),
            std::string::npos)
      << c.out();
  EXPECT_FALSE(harness::exists(box.shortcut()));
  EXPECT_EQ(box.log().find("powershell"), std::string::npos);
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_NE(c.dialogs()[0].text.find("set to autostart"), std::string::npos);
}

TEST_F(InstallDialogTest, WarningsAreListedInOrderWithTheInstalledCount) {
  box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  ASSERT_TRUE(sys::removeFile(path::join({box.tools, "powershell.exe"})));
  harness::writeText(box.settingsPath(), "{broken");
  FakeConsole c;
  EXPECT_EQ(install(c), 0);
  ASSERT_EQ(c.dialogs().size(), 1u);
  const std::string meterErr = path::join({box.src, "vessik-meter.exe"});
  const auto& text = c.dialogs()[0].text;
  const std::string first =
      "Setup completed with warnings:\n\nvessik-meter.exe: read " + meterErr + ": ";
  EXPECT_EQ(text.rfind(first, 0), 0u) << text;
  EXPECT_NE(text.find("\nautostart: exec: \"powershell\": executable file not found in %PATH%\n"
                      "Claude Code settings: parse " +
                      box.settingsPath() +
                      ": invalid character 'b' looking for beginning of object key string\n\n"
                      "Successfully installed 1 binaries to:\n" +
                      inst),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - inst.size()), inst);
  EXPECT_TRUE(c.dialogs()[0].error);
}

TEST_F(InstallDialogTest, SettingsTooDeepToRewriteAreListed) {
  box.addBinaries();
  const std::string deep = "{\"a\":" + std::string(9998, '[') + std::string(9998, ']') + "}";
  harness::writeText(box.settingsPath(), deep);
  FakeConsole c;
  EXPECT_EQ(install(c), 0);
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_EQ(c.dialogs()[0].text,
            "Setup completed with warnings:\n\nClaude Code settings: write " + box.settingsPath() +
                ": settings file too large to rewrite (more than 128 MiB)\n\nSuccessfully "
                "installed 2 binaries to:\n" +
                inst);
  EXPECT_TRUE(c.dialogs()[0].error);
  EXPECT_TRUE(harness::readText(box.settingsPath()) == deep);
}

TEST_F(InstallDialogTest, NoBinariesShowsTheErrorDialogAndStops) {
  FakeConsole c;
  EXPECT_EQ(install(c), 1);
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_EQ(c.dialogs()[0].title, kTitle);
  EXPECT_EQ(c.dialogs()[0].text,
            "Something went wrong.\n\nNo binaries found next to setup. Make sure setup is in the "
            "same directory as the binaries.");
  EXPECT_TRUE(c.dialogs()[0].error);
}

TEST_F(InstallDialogTest, UncreatableInstallDirectoryShowsTheErrorDialog) {
  box.addBinaries();
  const std::string blocker = path::join({box.root, "blocker"});
  harness::writeText(blocker, "x");
  harness::ScopedEnv local("LOCALAPPDATA", blocker);
  FakeConsole c;
  EXPECT_EQ(install(c), 1);
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_EQ(c.dialogs()[0].text, "Something went wrong.\n\nCould not create install directory: " +
                                     sys::osError("mkdir", blocker, ERROR_DIRECTORY).text);
  EXPECT_TRUE(c.dialogs()[0].error);
}

TEST_F(InstallDialogTest, UnknownExecutablePathEndsWithoutDialog) {
  FakeConsole c;
  EXPECT_EQ(
      setup::runInstall(c, base::unexpected(base::Error{"The handle is invalid.", 6, nullptr})), 1);
  EXPECT_TRUE(c.dialogs().empty());
  EXPECT_EQ(c.out(), "vessik-meter setup\n" + std::string(40, '=') + "\n\n");
  EXPECT_EQ(c.err(), "Error: cannot determine executable path: The handle is invalid.\n");
}

}  // namespace
