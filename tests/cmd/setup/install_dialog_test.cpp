// The install procedure in-process: its summary and error dialogs, exactly.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <deque>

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

const std::string kLogIn =
    "\n\nTo log in, use the \"Login in Browser\"\nmenu item from the tray icon.";

// The closing words say what happened: the widget set to autostart only when the shortcut
// was made, and running only when it started; any failure shows the warnings instead.
TEST(InstallDialogCases, TheDialogSaysWhatHappened) {
  enum class Widget { Installed, Missing, NoProgram };
  struct Case {
    const char* name;
    bool console;
    std::deque<std::string> answers;
    bool powershell;
    Widget widget;
    bool shortcut;     // made
    std::string text;  // the part after "Setup complete!\n\n", or the warnings' start
    bool error;
  };
  const std::string set = "Widget is running and set to autostart.";
  const std::string notSet = "Widget is running. It will not start at log-on.";
  const std::string noPowerShell =
      "autostart: exec: \"powershell\": executable file not found in %PATH%";
  const Case cases[] = {
      {"no console", false, {}, true, Widget::Installed, true, set, false},
      {"yes", true, {"y\n"}, true, Widget::Installed, true, set, false},
      {"no", true, {"n\n"}, true, Widget::Installed, false, notSet, false},
      {"yes, shortcut failed", true, {"y\n"}, false, Widget::Installed, false, noPowerShell, true},
      {"no, widget missing", true, {"n\n"}, true, Widget::Missing, false, "widget: ", true},
      {"yes, widget no program", true, {"\n"}, true, Widget::NoProgram, true, "widget: ", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    harness::Sandbox box;
    harness::SandboxEnvironment env{box};
    const std::string inst = box.installDir();
    box.copyBuilt("meter_standin.exe", box.src, "vessik-meter.exe");
    if (k.widget == Widget::Installed) {
      box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
    } else if (k.widget == Widget::NoProgram) {
      harness::writeText(path::join({box.src, "vessik-widget.exe"}), "not a program");
    }
    if (!k.powershell) {
      ASSERT_TRUE(sys::removeFile(path::join({box.tools, "powershell.exe"})));
    }
    FakeConsole c(k.console, k.answers);
    EXPECT_EQ(setup::runInstall(c, box.setupExe()), 0);
    ASSERT_EQ(c.dialogs().size(), 1u);
    const auto& d = c.dialogs()[0];
    EXPECT_EQ(d.title, kTitle);
    EXPECT_EQ(d.error, k.error);
    if (!k.error) {
      EXPECT_EQ(d.text, "Setup complete!\n\n" + k.text + kLogIn);
      EXPECT_EQ(c.err(), "");
    } else {
      const int installed = k.widget == Widget::Missing ? 1 : 2;
      EXPECT_EQ(d.text.rfind("Setup completed with warnings:\n\n" + k.text, 0), 0u) << d.text;
      const std::string tail =
          "\n\nSuccessfully installed " + std::to_string(installed) + " binaries to:\n" + inst;
      EXPECT_EQ(d.text.substr(d.text.size() - std::min(d.text.size(), tail.size())), tail)
          << d.text;
    }
    EXPECT_EQ(harness::exists(box.shortcut()), k.shortcut);
    if (k.widget == Widget::Installed) continue;
    // A widget that does not start is said on standard error, just before the report, and
    // listed in the dialog; nothing else in the transcript changes.
    const std::string why =
        sys::osError("start", path::join({inst, "vessik-widget.exe"}),
                     k.widget == Widget::Missing ? ERROR_FILE_NOT_FOUND : ERROR_BAD_EXE_FORMAT)
            .text;
    EXPECT_EQ(c.err(), "  Warning: could not start the widget: " + why + "\n");
    EXPECT_EQ(c.out().find("Warning"), std::string::npos) << c.out();
    EXPECT_NE(c.out().find("  Uninstall entry added.\n\n" + std::string(40, '-') +
                           "\nInstallation complete!\n"),
              std::string::npos)
        << c.out();
    EXPECT_EQ(d.text,
              "Setup completed with warnings:\n\nwidget: " + why + "\n\nSuccessfully installed " +
                  std::to_string(k.widget == Widget::Missing ? 1 : 2) + " binaries to:\n" + inst);
  }
}

// Declining autostart makes no shortcut and runs no PowerShell; the install goes on.
TEST_F(InstallDialogTest, DecliningAutostartCreatesNothing) {
  box.addBinaries();
  FakeConsole c(true, {"n\n"});
  EXPECT_EQ(install(c), 0);
  EXPECT_NE(c.out().find("  OK    vessik-meter.exe\n\nEnable autostart for vessik-widget? [Y/n] \n"
                         "  Claude Code statusline configured.\n"),
            std::string::npos)
      << c.out();
  EXPECT_FALSE(harness::exists(box.shortcut()));
  EXPECT_EQ(box.log().find("powershell"), std::string::npos);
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
