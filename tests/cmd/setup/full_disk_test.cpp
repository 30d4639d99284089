// A settings rewrite that fails for want of space, through the real setup.exe. The small
// disk is a 1 MB tmpfs that a CTest fixture mounts from the Linux side on the .claude
// folder of the profile named by VESSIK_FULL_DISK_PROFILE (tests/support/full_disk.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "path/path.h"
#include "links.h"
#include "sandbox.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/wide.h"

namespace {

using harness::readText;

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

  // 700 KB fit once but not twice: the temporary copy runs out of space.
  const std::string settings = path::join({claude, "settings.json"});
  const std::string mine =
      "{\"statusLine\":{\"command\":\"mine.sh\"},\"big\":\"" + std::string(700 << 10, 'x') + "\"}";
  harness::writeText(settings, mine);

  harness::Sandbox box;
  box.addBinaries();
  const std::string full = sys::systemMessage(ERROR_DISK_FULL);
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
    EXPECT_EQ(readText(settings), mine);
    EXPECT_EQ(harness::names(claude), std::vector<std::string>{"settings.json"});
  }
}

}  // namespace
