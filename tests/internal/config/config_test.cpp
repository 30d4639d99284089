#include <gtest/gtest.h>

#include "config/config.h"
#include "scoped_env.h"
#include "sys/env.h"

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
  auto known = sys::knownFolder(sys::KnownFolder::LocalAppData);
  ASSERT_TRUE(known) << known.error().text;
  ASSERT_FALSE(known->empty());
  ScopedEnv override("VESSIK_METER_CONFIG", std::nullopt);
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv local("LOCALAPPDATA", v);
    EXPECT_EQ(config::LocalAppData(), *known);
    EXPECT_EQ(config::ConfigDir(), *known + "\\vessik-meter");
  }
}

}  // namespace
