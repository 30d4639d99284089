// A settings rewrite that fails for want of space, through the real setup.exe. The small
// disk is a 1 MB tmpfs that a CTest fixture mounts from the Linux side on the .claude
// folder of the profile named by VESSIK_FULL_DISK_PROFILE (tests/support/full_disk.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "path/path.h"
#include "links.h"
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

TEST(FullDisk, FailedRewriteLeavesTheFileAndNoOtherBehind) {
  const std::string unixProfile = sys::getEnv("VESSIK_FULL_DISK_PROFILE");
  if (unixProfile.empty()) GTEST_SKIP() << "VESSIK_FULL_DISK_PROFILE is not set (CTest sets it)";
  const std::string profile = harness::windowsPath(unixProfile);
  if (profile.empty()) GTEST_SKIP() << "the small disk is mounted from Linux, so this needs Wine";
  if (const std::string why = readText(path::join({profile, "skip"})); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string claude = path::join({profile, ".claude"});
  ULARGE_INTEGER total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(sys::wide(claude).c_str(), nullptr, &total, nullptr));
  ASSERT_LE(total.QuadPart, 1u << 20) << claude << " is not on the small disk";

  const std::string settings = path::join({claude, "settings.json"});
  const std::string other = path::join({claude, "dotfiles.json"});
  struct Case {
    const char* name;
    std::string content;
    bool hardLinked;
  } cases[] = {
      // 700 KB fit once but not twice: the temporary copy runs out of space.
      {"single",
       "{\"statusLine\":{\"command\":\"mine.sh\"},\"big\":\"" + std::string(700 << 10, 'x') + "\"}",
       false},
      // A file with two names is rewritten in place after a copy of it is put beside it:
      // 260 KB fit twice, but their indented 910 KB do not fit beside the copy, so the write
      // stops part-way, and the old bytes must be written back.
      {"hard-linked", "{\"statusLine\":{\"command\":\"mine.sh\"},\"n\":" + zeros(130'000) + "}",
       true},
  };

  harness::Sandbox box;
  box.addBinaries();
  const std::string full = sys::systemMessage(ERROR_DISK_FULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : harness::names(claude)) {
      ASSERT_TRUE(sys::removeFile(path::join({claude, name})));
    }
    harness::writeText(settings, c.content);
    Names expected{"settings.json"};
    if (c.hardLinked) {
      ASSERT_TRUE(CreateHardLinkW(sys::wide(other).c_str(), sys::wide(settings).c_str(), nullptr));
      expected.insert(expected.begin(), "dotfiles.json");
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-uninstall"}}) {
      SCOPED_TRACE(args.empty() ? "install" : "uninstall");
      auto o = box.options(args);
      o.input = harness::Input::Pipe;
      o.env["USERPROFILE"] = profile;
      auto r = harness::run(o);
      harness::killProcessesUnder(box.root);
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

}  // namespace
