// One run in-process: what a quiet run asks and shows, the answer to a second run, Ctrl+C
// at a question, and the configuration folder deleted around a kept copy that still runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "fake_console.h"
#include "held_file.h"
#include "inprocess.h"
#include "path/path.h"
#include "run.h"
#include "self_remove.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/sync.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::FakeConsole;

class RunInProcessTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::SandboxEnvironment env{box};
  std::string inst = box.installDir();
};

// A console that would answer no to everything: a quiet run never asks it.
TEST_F(RunInProcessTest, QuietRunsReadNothingAndShowNoDialog) {
  box.addBinaries();
  FakeConsole install(true, {"n\n", "n\n", "n\n"});
  EXPECT_EQ(setup::runSetup(install, {.quiet = true}, box.setupExe()), 0);
  EXPECT_EQ(install.reads(), 0);
  EXPECT_TRUE(install.dialogs().empty());
  EXPECT_EQ(install.out().find("[Y/n]"), std::string::npos) << install.out();
  EXPECT_TRUE(exists(box.shortcut()));
  harness::killProcessesUnder(inst);

  FakeConsole uninstall(true, {"y\n", "y\n", "y\n"});
  EXPECT_EQ(setup::runSetup(uninstall, {.uninstall = true, .quiet = true}, box.setupExe()), 0);
  EXPECT_EQ(uninstall.reads(), 0);
  EXPECT_TRUE(uninstall.dialogs().empty());
  EXPECT_NE(uninstall.out().find("  Config directory kept.\n"), std::string::npos);
  EXPECT_TRUE(exists(path::join({inst, "session-key"})));

  FakeConsole fatal(true);
  harness::Sandbox empty;
  harness::SandboxEnvironment emptyEnv{empty};
  EXPECT_EQ(setup::runSetup(fatal, {.quiet = true}, empty.setupExe()), 1);
  EXPECT_TRUE(fatal.dialogs().empty());
}

TEST_F(RunInProcessTest, ASecondRunShowsTheErrorDialogUnlessQuiet) {
  auto held = sys::claimName(setup::instanceLockName(inst));
  ASSERT_TRUE(held);
  struct Case {
    setup::RunOptions options;
    std::string title;  // empty: no dialog
  } cases[] = {
      {{}, "Vessik Meter \xE2\x80\x94 Setup"},
      {{.uninstall = true}, "Vessik Meter \xE2\x80\x94 Uninstall"},
      {{.quiet = true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    FakeConsole console(true);
    EXPECT_EQ(setup::runSetup(console, c.options, box.setupExe()), 1618);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "Setup is already running.\n");
    EXPECT_EQ(console.reads(), 0);
    if (c.title.empty()) {
      EXPECT_TRUE(console.dialogs().empty());
      continue;
    }
    ASSERT_EQ(console.dialogs().size(), 1u);
    EXPECT_EQ(console.dialogs()[0].title, c.title);
    EXPECT_EQ(console.dialogs()[0].text, "Setup is already running.");
    EXPECT_TRUE(console.dialogs()[0].error);
  }
  EXPECT_FALSE(exists(inst));
}

TEST_F(RunInProcessTest, TheEntryStageWarningComesLastAndTheCountLeavesTheCopyOut) {
  box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  const std::string kept = path::join({inst, "vessik-meter-setup.exe"});
  ASSERT_TRUE(sys::mkdirAll(kept));
  harness::writeText(box.settingsPath(), "{broken");
  FakeConsole c;
  EXPECT_EQ(setup::runSetup(c, {}, box.setupExe()), 0);
  ASSERT_EQ(c.dialogs().size(), 1u);
  const std::string& text = c.dialogs()[0].text;
  const std::size_t claude = text.find("\nClaude Code settings: parse ");
  const std::size_t entry = text.find("\nuninstall entry: open " + kept + ": ");
  ASSERT_NE(claude, std::string::npos) << text;
  ASSERT_NE(entry, std::string::npos) << text;
  EXPECT_LT(claude, entry);
  EXPECT_NE(text.find("\n\nSuccessfully installed 1 binaries to:\n" + inst, entry),
            std::string::npos)
      << text;
}

// Ctrl+C at a question: the read gives no answer, and the run ends right there with the
// status the console's default handler gives, having done and said nothing more.
constexpr std::uint32_t kControlCExit = 0xC000013A;
const std::string kBusy =
    "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press Enter to retry: ";

void expectEndedAt(const FakeConsole& c, std::uint32_t status, const std::string& question) {
  EXPECT_EQ(status, kControlCExit);
  EXPECT_EQ(c.reads(), 1);
  EXPECT_TRUE(c.out().ends_with(question)) << c.out();
  EXPECT_EQ(c.err(), "");
  EXPECT_TRUE(c.dialogs().empty());
}

TEST(CtrlC, AtAnInstallQuestionTheRunEndsThere) {
  for (bool atBusy : {false, true}) {
    SCOPED_TRACE(atBusy ? "at the BUSY prompt" : "at the autostart question");
    harness::Sandbox box;
    harness::SandboxEnvironment env{box};
    const std::string inst = box.installDir();
    box.addBinaries();
    std::optional<harness::HeldFile> held;
    if (atBusy) {
      box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
      held.emplace(path::join({inst, "vessik-widget.exe"}));
      ASSERT_TRUE(held->held());
    }
    FakeConsole c(true, {}, FakeConsole::Then::CtrlC);
    const auto status = static_cast<std::uint32_t>(setup::runSetup(c, {}, box.setupExe()));
    expectEndedAt(c, status, atBusy ? kBusy : "\nEnable autostart for vessik-widget? [Y/n] ");
    // The meter's copy comes after the widget's BUSY prompt; the rest after both questions.
    EXPECT_EQ(exists(path::join({inst, "vessik-meter.exe"})), !atBusy);
    EXPECT_FALSE(exists(box.shortcut()));
    EXPECT_EQ(box.log(), "");  // no PowerShell
    EXPECT_FALSE(exists(path::join({inst, "session-key"})));
    EXPECT_FALSE(exists(box.settingsPath()));
    EXPECT_FALSE(exists(path::join({inst, "vessik-meter-setup.exe"})));
    EXPECT_EQ(harness::killProcessesUnder(inst), 0u);  // no widget started
  }
}

TEST(CtrlC, AtAnUninstallQuestionTheRunEndsThere) {
  const std::string settings =
      "{\"statusLine\": {\"type\": \"command\", \"command\": \"vessik-meter.exe\"}}";
  for (bool atBusy : {false, true}) {
    SCOPED_TRACE(atBusy ? "at the BUSY prompt" : "at the configuration question");
    harness::Sandbox box;
    harness::SandboxEnvironment env{box};
    const std::string inst = box.installDir();
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
    harness::writeText(path::join({inst, "session-key"}), "key");
    harness::writeText(box.shortcut(), "lnk");
    harness::writeText(box.settingsPath(), settings);
    std::optional<harness::HeldFile> held;
    if (atBusy) {
      held.emplace(path::join({inst, "vessik-widget.exe"}));
      ASSERT_TRUE(held->held());
    }
    FakeConsole c(true, {}, FakeConsole::Then::CtrlC);
    const auto status =
        static_cast<std::uint32_t>(setup::runSetup(c, {.uninstall = true}, box.setupExe()));
    expectEndedAt(c, status,
                  atBusy ? kBusy : "\nAlso delete config directory (" + inst + ")? [y/N] ");
    // After the BUSY prompt the meter, the shortcut and the settings entry all stay.
    EXPECT_EQ(exists(path::join({inst, "vessik-meter.exe"})), atBusy);
    EXPECT_EQ(exists(box.shortcut()), atBusy);
    EXPECT_EQ(harness::readText(box.settingsPath()) == settings, atBusy);
    EXPECT_EQ(harness::readText(path::join({inst, "session-key"})), "key");
  }
}

// The folders on the way to what is kept stay; everything else goes, links themselves only.
TEST(RemoveAllExcept, KeepsOnlyThePathToTheKeptFile) {
  harness::Sandbox box;
  const std::string root = path::join({box.root, "cfg"});
  const std::string keep = path::join({root, "deep", "vessik-meter-setup.exe"});
  for (const auto& f : {path::join({root, "session-key"}), path::join({root, "a", "b", "c.txt"}),
                        path::join({root, "deep", "other.txt"}), keep}) {
    harness::writeText(f, "x");
  }
  ASSERT_TRUE(SetFileAttributesW(sys::wide(path::join({root, "session-key"})).c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(setup::removeAllExcept(
      root, path::join({box.root, "CFG", "Deep", "vessik-meter-setup.exe"})));
  auto top = sys::listDirectory(root);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ(top->at(0).name, "deep");
  auto deep = sys::listDirectory(path::join({root, "deep"}));
  ASSERT_TRUE(deep);
  ASSERT_EQ(deep->size(), 1u);
  EXPECT_EQ(deep->at(0).name, "vessik-meter-setup.exe");

  // Something kept elsewhere does not spare the folder.
  ASSERT_TRUE(setup::removeAllExcept(root, path::join({box.root, "elsewhere.exe"})));
  EXPECT_FALSE(exists(root));
}

}  // namespace
