// The uninstall procedure of the real setup.exe, run in a sandbox profile.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;

const std::string kHead =
    "vessik-meter uninstall\n" + std::string(40, '=') + "\n\nStopping widget...\n\n";
const std::string kStages =
    "Removing autostart entry...\n  Autostart removed.\n\n"
    "Removing Claude Code statusline setting...\n  Claude Code setting removed.\n\n"
    "Removing uninstall entry...\n  Uninstall entry removed.\n\n";

class UninstallTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  std::string binary(std::string_view name) const { return path::join({inst, name}); }

  void installFiles() {
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
  }
  // taskkill from tools: a stand-in that records it ran instead of ending anything.
  void recordingTaskkill() { box.copyBuilt("meter_standin.exe", box.tools, "taskkill.exe"); }
  harness::RunResult uninstall(Input input = Input::Pipe, std::optional<std::string> path = {}) {
    auto o = box.options({"-uninstall"});
    o.input = input;
    if (path) o.env["PATH"] = *path;
    return harness::runToEnd(o);
  }
};

TEST_F(UninstallTest, NothingInstalledRunsTheStopCommandAndSucceeds) {
  recordingTaskkill();
  auto r = uninstall();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, kHead + "Removing binaries...\n\n" + kStages + "\nUninstall complete.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.log(), "ran [" + path::join({box.tools, "taskkill.exe"}) +
                           "] [/F] [/IM] [vessik-widget.exe]\n");
}

// What a killed install left beside the programs (a new program written up to its size, an
// old one set aside) goes with them, and nothing of anyone else's. The kept copy's too.
TEST_F(UninstallTest, AQuietUninstallAfterAKilledInstallClearsWhatItLeft) {
  recordingTaskkill();
  installFiles();
  harness::writeText(path::join({inst, "session-key"}), "k");
  const std::string ours[] = {".vessik-widget.exe.4242.0.tmp", ".vessik-meter.exe.4242.0.old",
                              ".vessik-meter.exe.4242.1.tmp", ".vessik-meter-setup.exe.7.0.tmp"};
  const std::string theirs[] = {".vessik-widget.exe.notes", "vessik-widget.exe.4242.0.tmp",
                                ".vessik-widget.exe.4242.tmp", ".vessik-widget.exe..0.tmp"};
  for (const std::string& name : ours) {
    box.copyBuilt("widget_standin.exe", inst, name);
  }
  for (const std::string& name : theirs) harness::writeText(path::join({inst, name}), "kept");
  auto o = box.options({"-uninstall", "-quiet"});
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Removing binaries...\n  Removed vessik-widget.exe\n"
                       "  Removed vessik-meter.exe\n\n"),
            std::string::npos)
      << r.out;
  std::vector<std::string> left = harness::names(inst);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(std::begin(theirs), std::end(theirs));
  expected.push_back("session-key");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(UninstallTest, OneBinaryPresentAndConfigKeptWithoutAConsole) {
  recordingTaskkill();
  box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
  harness::writeText(path::join({inst, "session-key"}), "k");
  auto r = uninstall();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, kHead + "Removing binaries...\n  Removed vessik-meter.exe\n\n" + kStages +
                       "  Config directory kept.\n\nUninstall complete.\n");
  EXPECT_FALSE(exists(binary("vessik-meter.exe")));
  EXPECT_TRUE(exists(path::join({inst, "session-key"})));
}

TEST_F(UninstallTest, NullDeviceAsksAndEndOfInputKeepsTheConfig) {
  recordingTaskkill();
  installFiles();
  auto r = uninstall(Input::Null);
  EXPECT_NE(r.out.find("Also delete config directory (" + inst +
                       ")? [y/N]   Config directory kept.\n\n"
                       "Uninstall complete.\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(exists(inst));
}

TEST_F(UninstallTest, ReadOnlyBinaryIsDeleted) {
  recordingTaskkill();
  installFiles();
  ASSERT_TRUE(
      SetFileAttributesW(sys::wide(binary("vessik-meter.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
  auto r = uninstall();
  EXPECT_NE(r.out.find("  Removed vessik-widget.exe\n  Removed vessik-meter.exe\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(binary("vessik-meter.exe")));
}

class HeldBinaryTest : public UninstallTest {
 protected:
  void SetUp() override {
    recordingTaskkill();
    installFiles();
  }
  // What deleting the held file reports, as setup should show it.
  std::string failLine(const std::string& file) {
    auto r = sys::removeFile(file);
    EXPECT_FALSE(r);
    return r ? "" : "  FAIL  vessik-widget.exe: " + r.error().text + "\n";
  }
};

TEST_F(HeldBinaryTest, OnAConsoleOneBusyPromptThenFail) {
  harness::HeldFile lock(binary("vessik-widget.exe"));
  ASSERT_TRUE(lock.held());
  auto r = uninstall(Input::Null);
  const std::string busy =
      "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press Enter to retry: ";
  EXPECT_NE(r.out.find("Removing binaries...\n" + busy + "  Removed vessik-meter.exe\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(busy), r.out.rfind(busy));
  EXPECT_EQ(r.err, failLine(binary("vessik-widget.exe")));
  EXPECT_EQ(r.exitCode, 0u);
}

// A file held for good is waited for, 5 seconds, and then reported.
TEST_F(HeldBinaryTest, WithoutAConsoleFailAfterTheWait) {
  harness::HeldFile lock(binary("vessik-widget.exe"));
  const ULONGLONG start = GetTickCount64();
  auto r = uninstall(Input::Pipe);
  EXPECT_GE(GetTickCount64() - start, 5000u);
  EXPECT_EQ(r.out.find("BUSY"), std::string::npos);
  EXPECT_NE(r.out.find("Removing binaries...\n  Removed vessik-meter.exe\n\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, failLine(binary("vessik-widget.exe")));
  EXPECT_TRUE(exists(binary("vessik-widget.exe")));
}

// taskkill (the stand-in) asks the widget to stop and returns at once; the widget holds
// its file for about a second more, as Windows may hold the image of a program it ended.
TEST_F(UninstallTest, AWidgetFileLetGoOfLateIsStillDeleted) {
  installFiles();
  auto started = box.startWidget(binary("vessik-widget.exe"), 1000);
  ASSERT_TRUE(started) << started.error().text;
  box.copyBuilt("taskkill_standin.exe", box.tools, "taskkill.exe");
  auto r = harness::runToEnd(box.options({"-quiet", "-uninstall"}));
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kHead + "Removing binaries...\n  Removed vessik-widget.exe\n"
                               "  Removed vessik-meter.exe\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(binary("vessik-widget.exe")));
  EXPECT_NE(box.log().find("taskkill [/F] [/IM] [vessik-widget.exe]\ntaskkill asked pid="),
            std::string::npos)
      << box.log();
}

TEST_F(UninstallTest, TaskkillPlantedInTheCurrentFolderIsNotRun) {
  installFiles();
  box.copyBuilt("meter_standin.exe", box.work, "taskkill.exe");
  auto r = uninstall(Input::Pipe, ".;work;" + box.tools);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(box.log(), "");
  EXPECT_NE(r.out.find("  Removed vessik-widget.exe"), std::string::npos);
}

}  // namespace
