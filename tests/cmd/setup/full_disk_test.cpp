// A settings rewrite and a program upgrade that fail for want of space, through the real
// setup.exe. The small disks are 1 MB tmpfs mounts that a CTest fixture makes from the Linux
// side on the .claude folder and on the install folder of the profile named by
// VESSIK_FULL_DISK_PROFILE (tests/support/full_disk.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "path/path.h"
#include "shell/posix.h"
#include "links.h"
#include "fake_console.h"
#include "run_console.h"
#include "sandbox.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/wide.h"

namespace {

using harness::readText;
using Names = std::vector<std::string>;

// An array of n zeros: two bytes each in the file, seven once indented ("    0,\n").
std::string zeros(std::size_t n) {
  std::string s = "[0";
  for (std::size_t i = 1; i < n; ++i) s += ",0";
  return s + "]";
}

// The profile with the small disks; the test skips where they could not be made.
class FullDisk : public ::testing::Test {
 protected:
  std::string profile;
  std::string claude;
  std::string inst;

  void SetUp() override {
    const std::string unixProfile = sys::getEnv("VESSIK_FULL_DISK_PROFILE");
    if (unixProfile.empty()) GTEST_SKIP() << "VESSIK_FULL_DISK_PROFILE is not set (CTest sets it)";
    profile = harness::windowsPath(unixProfile);
    if (profile.empty()) GTEST_SKIP() << "the small disks are mounted from Linux: this needs Wine";
    if (const std::string why = readText(path::join({profile, "skip"})); !why.empty()) {
      GTEST_SKIP() << why;
    }
    claude = path::join({profile, ".claude"});
    inst = path::join({profile, "AppData", "Local", "vessik-meter"});
    for (const std::string& disk : {claude, inst}) {
      ULARGE_INTEGER total{};
      ASSERT_TRUE(GetDiskFreeSpaceExW(sys::wide(disk).c_str(), nullptr, &total, nullptr));
      ASSERT_LE(total.QuadPart, 1u << 20) << disk << " is not on a small disk";
      for (const std::string& name : harness::names(disk)) {
        ASSERT_TRUE(sys::removeFile(path::join({disk, name})));
      }
    }
  }

  // Runs setup.exe from box with the small disks' settings folder, and with installOnDisk
  // its install folder too; then ends what it started.
  harness::RunResult run(const harness::Sandbox& box, std::vector<std::string> args,
                         bool installOnDisk = false) const {
    auto o = box.options(std::move(args));
    o.input = harness::Input::Pipe;
    o.env["USERPROFILE"] = profile;
    if (installOnDisk) o.env["LOCALAPPDATA"] = path::join({profile, "AppData", "Local"});
    auto r = harness::run(o);
    harness::killProcessesUnder(box.root);
    harness::killProcessesUnder(inst);
    return r;
  }
};

TEST_F(FullDisk, FailedRewriteLeavesTheFileAndNoOtherBehind) {
  const std::string settings = path::join({claude, "settings.json"});
  const std::string other = path::join({claude, "dotfiles.json"});
  harness::Sandbox box;
  box.addBinaries();
  // The add-on's own entry, which the uninstall has to remove too.
  const std::string ours =
      "{\"statusLine\":{\"type\":\"command\",\"command\":\"" +
      shell::commandForPath(path::join({box.installDir(), "vessik-meter.exe"})) + "\"},";
  struct Case {
    const char* name;
    std::string content;
    bool hardLinked;
  } cases[] = {
      // 700 KB fit once but not twice: the temporary copy runs out of space.
      {"single", ours + "\"big\":\"" + std::string(700 << 10, 'x') + "\"}", false},
      // A file with two names is rewritten in place after a copy of it is put beside it:
      // 260 KB fit twice, but their indented 910 KB do not fit beside the copy, so the write
      // stops part-way, and the old bytes must be written back.
      {"hard-linked", ours + "\"n\":" + zeros(130'000) + "}", true},
  };

  const std::string full = sys::systemMessage(ERROR_DISK_FULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : harness::names(claude)) {
      ASSERT_TRUE(sys::removeFile(path::join({claude, name})));
    }
    for (const std::string& name : harness::names(inst)) {
      ASSERT_TRUE(sys::removeFile(path::join({inst, name})));
    }
    harness::writeText(settings, c.content);
    Names expected{"settings.json"};
    if (c.hardLinked) {
      ASSERT_TRUE(CreateHardLinkW(sys::wide(other).c_str(), sys::wide(settings).c_str(), nullptr));
      expected.insert(expected.begin(), "dotfiles.json");
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-uninstall"}}) {
      SCOPED_TRACE(args.empty() ? "install" : "uninstall");
      auto r = run(box, args);
      EXPECT_EQ(r.exitCode, 0u);
      const std::string warning =
          args.empty() ? "  Warning: could not configure Claude Code statusline: " : "  Warning: ";
      EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(": " + full + "\n"), std::string::npos) << r.err;
      EXPECT_TRUE(readText(settings) == c.content) << "the settings file changed";
      if (c.hardLinked) {
        EXPECT_TRUE(readText(other) == c.content) << "its other name changed";
      }
      Names left = harness::names(claude);
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, expected);
    }
  }
}

// An upgrade whose new widget does not fit beside the old one: the old program stays whole
// and working, nothing is left beside it, and what fits is installed.
TEST_F(FullDisk, AnUpgradeThatDoesNotFitKeepsTheOldProgram) {
  const std::string widget = path::join({inst, "vessik-widget.exe"});
  const std::string meter = path::join({inst, "vessik-meter.exe"});
  // 300 KB and 750 KB do not fit on 1 MB together; the meter's 20 KB and setup do.
  const std::string oldWidget(300 << 10, 'o'), newWidget(750 << 10, 'n');
  harness::writeText(widget, oldWidget);
  harness::writeText(meter, std::string(20 << 10, 'o'));
  harness::Sandbox box;
  harness::writeText(path::join({box.src, "vessik-widget.exe"}), newWidget);
  harness::writeText(path::join({box.src, "vessik-meter.exe"}), std::string(20 << 10, 'n'));

  auto r = run(box, {}, true);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("Installing binaries...\n  OK    vessik-meter.exe\n\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-widget.exe: write ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": " + sys::systemMessage(ERROR_DISK_FULL) + "\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(readText(widget) == oldWidget) << "the old widget was not kept whole";
  EXPECT_TRUE(readText(meter) == std::string(20 << 10, 'n'));
  Names left = harness::names(inst);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{"session-key", "vessik-meter-setup.exe", "vessik-meter.exe",
                         "vessik-widget.exe"}));
}

// A log on a disk that fills up: the first write that fails is said once, on standard error,
// and nothing more is written to it, not even when room comes back, so the log never has a
// gap that nothing shows.
TEST_F(FullDisk, ALogThatCannotBeWrittenIsSaidOnceAndEnds) {
  const std::string log = path::join({inst, "setup.log"});
  harness::FakeConsole console;
  setup::RunConsole c(console, true);
  c.openLog(log);
  c.out("first\n");
  // Everything else on the disk: the next block of the log has no room.
  const std::string filler = path::join({inst, "filler"});
  HANDLE f =
      CreateFileW(sys::wide(filler).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const std::string block(4096, 'f');
  DWORD put = 0;
  while (WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &put, nullptr) && put > 0) {
  }
  CloseHandle(f);
  c.out(std::string(8192, 's'));
  ASSERT_TRUE(sys::removeFile(filler));
  c.out("third\n");
  c.err("fourth\n");
  EXPECT_EQ(console.out(), "first\n" + std::string(8192, 's') + "third\n");
  EXPECT_EQ(console.err(), "Warning: could not write log file: " +
                               sys::osError("write", log, ERROR_DISK_FULL).text + "\nfourth\n");
  EXPECT_EQ(readText(log).substr(0, 6), "first\n");
  EXPECT_EQ(readText(log).find("third"), std::string::npos) << "the log went on after a gap";
}

}  // namespace
