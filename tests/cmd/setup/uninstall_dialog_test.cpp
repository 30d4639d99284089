// The uninstall procedure in-process: scripted answers and its summary dialog.
#include <gtest/gtest.h>

#include "fake_console.h"
#include "held_file.h"
#include "inprocess.h"
#include "links.h"
#include "path/path.h"
#include "scoped_env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "uninstall.h"

namespace {

using harness::exists;
using harness::FakeConsole;

const std::string kTitle = "Vessik Meter \xE2\x80\x94 Uninstall";
const std::string kDone =
    "Uninstall complete.\n\nAll binaries and autostart entry have been removed.";

class UninstallDialogTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::SandboxEnvironment env{box};
  std::string inst = box.installDir();
  std::string binary(std::string_view name) const { return path::join({inst, name}); }
  void installFiles() {
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
    harness::writeText(path::join({inst, "session-key"}), "key");
  }
};

TEST_F(UninstallDialogTest, NothingInstalledShowsTheInformationDialog) {
  FakeConsole c;
  setup::runUninstall(c, box.setupExe());
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_EQ(c.dialogs()[0].title, kTitle);
  EXPECT_EQ(c.dialogs()[0].text, kDone);
  EXPECT_FALSE(c.dialogs()[0].error);
}

TEST_F(UninstallDialogTest, YesOnAConsoleDeletesTheConfigFolderWithEverythingInIt) {
  installFiles();
  harness::writeText(path::join({inst, "notes", "mine.txt"}), "user file");
  FakeConsole c(true, {"y\n"});
  setup::runUninstall(c, box.setupExe());
  EXPECT_NE(c.out().find("  Removed vessik-widget.exe\n  Removed vessik-meter.exe\n"),
            std::string::npos);
  EXPECT_NE(c.out().find("\nAlso delete config directory (" + inst +
                         ")? [y/N]   Config directory removed.\n\nUninstall complete.\n"),
            std::string::npos)
      << c.out();
  EXPECT_FALSE(exists(inst));
  EXPECT_EQ(c.dialogs().at(0).text, kDone);
}

TEST_F(UninstallDialogTest, WithAnOverrideItsFolderIsOfferedAndNotTheInstallFolder) {
  installFiles();
  harness::writeText(path::join({inst, "notes.txt"}), "user file");
  const std::string cfg = path::join({box.root, "cfg"});
  harness::writeText(path::join({cfg, "session-key"}), "key");
  harness::ScopedEnv override("VESSIK_METER_CONFIG", cfg);
  const std::string question = "\nAlso delete config directory (" + cfg + ")? [y/N] ";
  {
    FakeConsole c(true, {"n\n"});
    setup::runUninstall(c, box.setupExe());
    EXPECT_NE(c.out().find(question + "  Config directory kept.\n"), std::string::npos) << c.out();
    EXPECT_TRUE(exists(path::join({cfg, "session-key"})));
    EXPECT_TRUE(exists(path::join({inst, "session-key"})));
  }
  {
    FakeConsole c(true, {"y\n"});
    setup::runUninstall(c, box.setupExe());
    EXPECT_NE(c.out().find(question + "  Config directory removed.\n"), std::string::npos)
        << c.out();
    EXPECT_FALSE(exists(cfg));
    // The install folder keeps what is not a binary of ours.
    EXPECT_TRUE(exists(path::join({inst, "session-key"})));
    EXPECT_EQ(harness::readText(path::join({inst, "notes.txt"})), "user file");
  }
  EXPECT_FALSE(exists(binary("vessik-widget.exe")));
}

TEST_F(UninstallDialogTest, AnswerNoKeepsTheFolder) {
  installFiles();
  FakeConsole c(true, {"\n"});
  setup::runUninstall(c, box.setupExe());
  EXPECT_NE(c.out().find("[y/N]   Config directory kept.\n"), std::string::npos) << c.out();
  EXPECT_TRUE(exists(path::join({inst, "session-key"})));
}

TEST_F(UninstallDialogTest, UndeletableConfigFolderIsAnErrorLineButNoWarning) {
  installFiles();
  const std::string held = path::join({inst, "held.txt"});
  harness::writeText(held, "busy");
  harness::HeldFile lock(held);
  ASSERT_TRUE(lock.held());
  FakeConsole c(true, {"yes\n"});
  setup::runUninstall(c, box.setupExe());
  EXPECT_EQ(c.err().rfind("  Error removing config: remove " + held + ": ", 0), 0u) << c.err();
  EXPECT_EQ(c.dialogs().at(0).text, kDone);
  EXPECT_FALSE(c.dialogs().at(0).error);
}

TEST_F(UninstallDialogTest, WarningsAreListedInOrder) {
  installFiles();
  harness::HeldFile lockMeter(binary("vessik-meter.exe"));
  harness::writeText(box.shortcut(), "lnk");
  harness::HeldFile lockShortcut(box.shortcut());
  harness::writeText(box.settingsPath(), "[]");
  FakeConsole c;
  setup::runUninstall(c, box.setupExe());
  ASSERT_EQ(c.dialogs().size(), 1u);
  const auto& d = c.dialogs()[0];
  EXPECT_TRUE(d.error);
  const std::string head = "Uninstall completed with warnings:\n\nvessik-meter.exe: remove " +
                           binary("vessik-meter.exe") + ": ";
  EXPECT_EQ(d.text.rfind(head, 0), 0u) << d.text;
  EXPECT_NE(d.text.find("\nautostart: remove " + box.shortcut() + ": "), std::string::npos)
      << d.text;
  EXPECT_NE(d.text.find("\nClaude Code settings: parse " + box.settingsPath() +
                        ": cannot unmarshal array into an object"),
            std::string::npos)
      << d.text;
  EXPECT_EQ(d.text.substr(d.text.size() - 6), "object");
}

TEST_F(UninstallDialogTest, YesLeavesWhatALinkInTheConfigFolderLeadsTo) {
  installFiles();
  const std::string outside = path::join({box.root, "elsewhere"});
  harness::writeText(path::join({outside, "precious.txt"}), "keep");
  const std::string link = path::join({inst, "linked"});
  auto made = box.symlink(link, outside, harness::LinkTo::Folder);
  ASSERT_TRUE(made) << made.error().text;
  if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  FakeConsole c(true, {"y\n"});
  setup::runUninstall(c, box.setupExe());
  EXPECT_EQ(harness::readText(path::join({outside, "precious.txt"})), "keep");
  EXPECT_FALSE(exists(path::join({inst, "session-key"})));
  if (harness::underWine()) {
    // Wine follows such a link whatever it is asked, and a delete through it would reach
    // the folder it leads to: the link is refused and reported instead.
    EXPECT_EQ(c.err(), "  Error removing config: " +
                           sys::osError("remove", link, ERROR_CANT_ACCESS_FILE).text + "\n");
  } else {
    EXPECT_EQ(c.err(), "");
    EXPECT_NE(c.out().find("[y/N]   Config directory removed.\n"), std::string::npos) << c.out();
    EXPECT_FALSE(exists(inst));
  }
  EXPECT_EQ(c.dialogs().at(0).text, kDone);
}

TEST_F(UninstallDialogTest, YesDeletesAConfigFolderPastTheClassicPathLimit) {
  std::string local = box.local;
  while (local.size() <= 260) local = path::join({local, std::string(40, 'L')});
  harness::ScopedEnv longLocal("LOCALAPPDATA", local);
  const std::string longInst = path::join({local, "vessik-meter"});
  for (const char* name : {"vessik-widget.exe", "vessik-meter.exe", "session-key"}) {
    harness::writeText(path::join({longInst, name}), name);
  }
  harness::writeText(path::join({longInst, "notes", "mine.txt"}), "user file");
  FakeConsole c(true, {"y\n"});
  setup::runUninstall(c, box.setupExe());
  EXPECT_EQ(c.err(), "");
  EXPECT_NE(c.out().find("  Removed vessik-widget.exe\n  Removed vessik-meter.exe\n"),
            std::string::npos)
      << c.out();
  EXPECT_NE(c.out().find("\nAlso delete config directory (" + longInst +
                         ")? [y/N]   Config directory removed.\n"),
            std::string::npos)
      << c.out();
  EXPECT_FALSE(exists(longInst));
}

}  // namespace
