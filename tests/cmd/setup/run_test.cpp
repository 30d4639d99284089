// Quiet runs and one run at a time, through the real setup.exe in a sandbox profile.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/sync.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

class RunTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();

  harness::RunResult run(std::vector<std::string> args, Input input) {
    auto o = box.options(std::move(args));
    o.input = input;
    return harness::runToEnd(o);
  }
  void installFiles() {
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
    harness::writeText(path::join({inst, "session-key"}), "key");
  }
};

// The null device counts as a console: without -quiet both questions are asked there.
TEST_F(RunTest, QuietInstallAsksNothingAndSaysWhatAnUnattendedOneSays) {
  box.addBinaries();
  auto piped = run({}, Input::Pipe);
  harness::killProcessesUnder(inst);
  auto asked = run({}, Input::Null);
  harness::killProcessesUnder(inst);
  ASSERT_NE(asked.out.find("Enable autostart for vessik-widget? [Y/n] "), std::string::npos);
  auto removed = sys::removeFile(box.shortcut());
  ASSERT_TRUE(removed) << removed.error().text;

  auto quiet = run({"-quiet"}, Input::Null);
  EXPECT_EQ(quiet.exitCode, 0u);
  // Only a quiet install stops the widget first: nobody is there to close it.
  std::string expected = piped.out;
  const std::size_t binaries = expected.find("Installing binaries...\n");
  ASSERT_NE(binaries, std::string::npos) << expected;
  expected.insert(binaries, "Stopping widget...\n\n");
  EXPECT_EQ(quiet.out, expected);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.find("[Y/n]"), std::string::npos) << quiet.out;
  EXPECT_TRUE(exists(box.shortcut()));  // autostart is the default
}

TEST_F(RunTest, QuietUninstallKeepsTheConfiguration) {
  installFiles();
  auto r = run({"-quiet", "-uninstall"}, Input::Null);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Removing uninstall entry...\n  Uninstall entry removed.\n\n"
                       "  Config directory kept.\n\nUninstall complete.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readText(path::join({inst, "session-key"})), "key");
  EXPECT_FALSE(exists(path::join({inst, "vessik-meter.exe"})));
}

TEST_F(RunTest, QuietRunsNeverPromptForABusyFile) {
  installFiles();
  const std::string widget = path::join({inst, "vessik-widget.exe"});
  harness::HeldFile lock(widget);
  ASSERT_TRUE(lock.held());
  auto r = run({"-uninstall", "-quiet"}, Input::Null);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.find("BUSY"), std::string::npos) << r.out;
  auto expected = sys::removeFile(widget);
  ASSERT_FALSE(expected);
  EXPECT_EQ(r.err, "  FAIL  vessik-widget.exe: " + expected.error().text + "\n");
}

TEST_F(RunTest, QuietFatalInstallStillEndsWithStatusOne) {
  auto r = run({"-quiet"}, Input::Null);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.err,
            "No binaries found next to setup. Make sure setup is in the same directory as the "
            "binaries.\n");
}

// While another run holds the install directory for longer than a run waits (10 seconds),
// neither procedure touches anything. The four runs wait side by side.
TEST_F(RunTest, ASecondRunWaitsThenChangesNothingAndEndsWith1618) {
  installFiles();
  box.addBinaries();
  auto held = sys::claimName(setup::instanceLockName(inst));
  ASSERT_TRUE(held) << held.error().text;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-uninstall"}, {"-quiet"}, {"-quiet", "-uninstall"}};
  std::vector<harness::RunResult> results(cases.size());
  std::vector<std::thread> runs;
  const ULONGLONG start = GetTickCount64();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] { results[i] = harness::run(box.options(cases[i])); });
  }
  for (auto& t : runs) t.join();
  EXPECT_GE(GetTickCount64() - start, 10000u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string trace;
    for (const auto& a : cases[i]) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const auto& r = results[i];
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1618u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Setup is already running.\n");
  }
  EXPECT_EQ(readText(path::join({inst, "session-key"})), "key");
  EXPECT_TRUE(exists(path::join({inst, "vessik-widget.exe"})));
  EXPECT_FALSE(exists(path::join({inst, "vessik-meter-setup.exe"})));
  EXPECT_FALSE(exists(box.shortcut()));
  EXPECT_FALSE(exists(box.settingsPath()));
  EXPECT_EQ(box.log(), "");  // no widget started, no PowerShell run

  // A run that finds the name taken goes ahead as soon as it is free, within its wait.
  harness::RunResult r;
  std::thread waiting([&] { r = run({"-uninstall"}, Input::Pipe); });
  Sleep(1000);
  held->reset();
  waiting.join();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(path::join({inst, "vessik-widget.exe"})));
}

// Another spelling of the same folder is the same install directory.
TEST_F(RunTest, TheNameFollowsTheFolderNotItsSpelling) {
  std::string upper = box.local;
  for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(setup::instanceLockName(inst),
            setup::instanceLockName(upper + "\\.\\x\\..\\VESSIK-METER\\"));
  EXPECT_NE(setup::instanceLockName(inst), setup::instanceLockName(inst + "2"));
  EXPECT_EQ(setup::instanceLockName(inst).rfind("Local\\VessikMeterSetup-", 0), 0u);
}

}  // namespace
