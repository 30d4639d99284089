// The settings path and the status-line entry, in-process.
#include <gtest/gtest.h>

#include "claude_settings.h"
#include "inprocess.h"
#include "known_folder.h"
#include "scoped_env.h"

namespace {

TEST(ClaudeSettingsPath, InTheProfile) {
  harness::ScopedEnv profile("USERPROFILE", "C:\\Users\\me");
  EXPECT_EQ(setup::claudeSettingsPath(), "C:\\Users\\me\\.claude\\settings.json");
}

TEST(ClaudeSettingsPath, WithoutUserProfileUsesTheProfileKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_Profile);
  ASSERT_FALSE(known.empty());
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_LocalAppData));
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_RoamingAppData));
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    harness::ScopedEnv profile("USERPROFILE", v);
    EXPECT_EQ(setup::claudeSettingsPath(), known + "\\.claude\\settings.json");
  }
}

TEST(ConfigureClaudeCode, NullFileBecomesJustTheEntry) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  harness::writeText(box.settingsPath(), " null\n");
  ASSERT_TRUE(setup::configureClaudeCode("C:\\I\\vessik-meter.exe"));
  EXPECT_EQ(harness::readText(box.settingsPath()),
            "{\n  \"statusLine\": {\n    \"command\": \"C:/I/vessik-meter.exe\",\n"
            "    \"type\": \"command\"\n  }\n}\n");
  // Uninstall leaves {} behind, not null.
  ASSERT_TRUE(setup::removeClaudeCodeSetting());
  EXPECT_EQ(harness::readText(box.settingsPath()), "{}\n");
}

}  // namespace
