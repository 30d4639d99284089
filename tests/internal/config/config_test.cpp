// The configuration locations: the default, the override as given, an empty override, no LOCALAPPDATA.
#include <gtest/gtest.h>

#include "config/config.h"
#include "known_folder.h"
#include "scoped_env.h"

namespace {

using harness::ScopedEnv;

TEST(ConfigDir, DefaultIsLocalAppDataFolder) {
  ScopedEnv local("LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local");
  ScopedEnv override("VESSIK_METER_CONFIG", std::nullopt);
  EXPECT_EQ(config::ConfigDir(), "C:\\Users\\me\\AppData\\Local\\vessik-meter");
  EXPECT_EQ(config::SessionKeyPath(), "C:\\Users\\me\\AppData\\Local\\vessik-meter\\session-key");
}

TEST(ConfigDir, OverrideIsTakenUnchangedAndKeyPathCleaned) {
  ScopedEnv override("VESSIK_METER_CONFIG", "D:\\cfg\\");
  EXPECT_EQ(config::ConfigDir(), "D:\\cfg\\");
  EXPECT_EQ(config::SessionKeyPath(), "D:\\cfg\\session-key");
  ScopedEnv relative("VESSIK_METER_CONFIG", "cfg\\.\\x");
  EXPECT_EQ(config::ConfigDir(), "cfg\\.\\x");
  EXPECT_EQ(config::SessionKeyPath(), "cfg\\x\\session-key");
}

TEST(ConfigDir, EmptyOverrideCountsAsUnset) {
  ScopedEnv local("LOCALAPPDATA", "C:\\L");
  ScopedEnv override("VESSIK_METER_CONFIG", "");
  EXPECT_EQ(config::ConfigDir(), "C:\\L\\vessik-meter");
}

TEST(ConfigDir, WithoutLocalAppDataUsesTheKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_LocalAppData);
  ASSERT_FALSE(known.empty());
  // The roaming folder differs, so taking it instead cannot pass.
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_RoamingAppData));
  ScopedEnv override("VESSIK_METER_CONFIG", std::nullopt);
  ScopedEnv roaming("APPDATA", "C:\\elsewhere");
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv local("LOCALAPPDATA", v);
    EXPECT_EQ(config::LocalAppData(), known);
    EXPECT_EQ(config::ConfigDir(), known + "\\vessik-meter");
    EXPECT_EQ(config::SessionKeyPath(), known + "\\vessik-meter\\session-key");
  }
}

}  // namespace
