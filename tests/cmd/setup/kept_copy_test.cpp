// The copy of setup an install keeps, and how an uninstall removes it: right away when the
// uninstall runs from elsewhere, after the process ended when it runs from the copy itself.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

class KeptCopyTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  std::string kept = path::join({inst, "vessik-meter-setup.exe"});

  // An install without a console, whose widget is then ended so that its file can go.
  void install(std::optional<std::string> config = {}) {
    box.addBinaries();
    auto o = box.options();
    o.input = Input::Pipe;
    if (config) o.env["VESSIK_METER_CONFIG"] = *config;
    auto r = harness::runToEnd(o);
    ASSERT_EQ(r.exitCode, 0u) << r.out << r.err;
    harness::killProcessesUnder(inst);
  }
  harness::RunResult uninstallFrom(const std::string& program, Input input = Input::Pipe,
                                   std::optional<std::string> config = {}) {
    auto o = box.options({"-uninstall"});
    o.program = program;
    o.input = input;
    if (config) o.env["VESSIK_METER_CONFIG"] = *config;
    return harness::runToEnd(o);
  }
  std::vector<std::string> tempFiles() const { return harness::names(box.temp); }
  // The helper has ended once its own copy is gone and the run's name is free again.
  bool helperDone() const {
    if (!tempFiles().empty()) return false;
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, sys::wide(setup::instanceLockName(inst)).c_str());
    if (m) CloseHandle(m);
    return m == nullptr;
  }
};

const std::string kRemovedAll =
    "Removing binaries...\n"
    "  Removed vessik-widget.exe\n"
    "  Removed vessik-meter.exe\n"
    "  Removed vessik-meter-setup.exe\n\n";

TEST_F(KeptCopyTest, InstallKeepsAByteIdenticalCopyThatIsNoBinary) {
  install();
  ASSERT_TRUE(exists(kept));
  EXPECT_EQ(readText(kept), readText(box.setupExe()));
  // Without both binaries the run stops before the copy is made.
  harness::Sandbox empty;
  auto r = empty.runSetup();
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_FALSE(exists(path::join({empty.installDir(), "vessik-meter-setup.exe"})));
}

TEST_F(KeptCopyTest, ReinstallFromTheKeptCopyItself) {
  install();
  const std::string before = readText(kept);
  auto o = box.options();
  o.program = kept;
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find("  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  Uninstall entry added.\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(kept), before);
}

TEST_F(KeptCopyTest, UninstallFromTheKeptCopyLeavesNoProgramOfOurs) {
  install();
  auto r = uninstallFrom(kept);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Config directory kept.\n\nUninstall complete.\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(harness::waitFor([&] { return !exists(kept) && helperDone(); }))
      << "left: kept copy " << exists(kept) << ", temp " << tempFiles().size();
  // The configuration stays, so the folder does.
  auto left = sys::listDirectory(inst);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->at(0).name, "session-key");
}

TEST_F(KeptCopyTest, AnInstallDirectoryLeftEmptyGoesWithTheKeptCopy) {
  const std::string config = path::join({box.root, "cfg"});
  install(config);
  auto r = uninstallFrom(kept, Input::Pipe, config);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  ASSERT_TRUE(harness::waitFor([&] { return !exists(inst) && helperDone(); }))
      << "left: install directory " << exists(inst) << ", temp " << tempFiles().size();
  EXPECT_TRUE(exists(path::join({config, "session-key"})));
}

TEST_F(KeptCopyTest, UninstallFromElsewhereDeletesTheKeptCopyAtOnce) {
  install();
  auto r = uninstallFrom(box.setupExe());
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  EXPECT_FALSE(exists(kept));
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(KeptCopyTest, HeldKeptCopyGetsOneBusyRetryThenFails) {
  install();
  harness::HeldFile lock(kept);
  ASSERT_TRUE(lock.held());
  auto r = uninstallFrom(box.setupExe(), Input::Null);
  const std::string busy =
      "  BUSY  vessik-meter-setup.exe \xE2\x80\x94 please close the widget and press Enter to "
      "retry: ";
  EXPECT_NE(r.out.find("  Removed vessik-meter.exe\n" + busy + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-meter-setup.exe: remove " + kept + ": ", 0), 0u) << r.err;
  EXPECT_TRUE(exists(kept));
}

TEST_F(KeptCopyTest, AHelperThatCannotStartLeavesTheCopyAndSaysSo) {
  install();
  const std::string blocker = path::join({box.root, "blocker"});
  harness::writeText(blocker, "a file");
  auto o = box.options({"-uninstall"});
  o.program = kept;
  o.input = Input::Pipe;
  o.env["TMP"] = path::join({blocker, "tmp"});
  o.env["TEMP"] = path::join({blocker, "tmp"});
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Removed vessik-meter.exe\n\nRemoving autostart entry..."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-meter-setup.exe: open " + blocker + "\\tmp\\", 0), 0u)
      << r.err;
  EXPECT_NE(r.out.find("Uninstall complete.\n"), std::string::npos);
  EXPECT_TRUE(exists(kept));
}

TEST_F(KeptCopyTest, AnUnwritableKeptCopyIsAWarningAndTheInstallGoesOn) {
  ASSERT_TRUE(sys::mkdirAll(kept));  // a folder where the copy would go
  box.addBinaries();
  auto o = box.options();
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Claude Code statusline configured.\n\n\n" + std::string(40, '-')),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  Warning: could not add uninstall entry: open " + kept + ": ", 0), 0u)
      << r.err;
}

// Typed by hand, the helper's command line finds nothing it may delete; with any other
// number of arguments it is no helper at all, and the install runs.
TEST_F(KeptCopyTest, TheHelpersCommandLineTypedByHandDeletesNothing) {
  install();
  for (const char* process : {"0", "4", "8", "12", "16", "99999"}) {
    SCOPED_TRACE(process);
    auto o = box.options({"vessik-setup:remove-kept-copy", process, "4", "8", "0"});
    auto r = harness::runToEnd(o);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(path::join({inst, "vessik-meter.exe"})));
  }
  auto o = box.options({"vessik-setup:remove-kept-copy", "4", "8", "12"});
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.out.rfind("vessik-meter setup\n", 0), 0u) << r.out;
  harness::killProcessesUnder(inst);
}

}  // namespace
