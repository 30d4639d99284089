// The install directory, in-process.
#include <gtest/gtest.h>

#include "known_folder.h"
#include "locations.h"
#include "scoped_env.h"

namespace {

TEST(InstallDir, InLocalAppData) {
  harness::ScopedEnv local("LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local");
  EXPECT_EQ(setup::installDir(), "C:\\Users\\me\\AppData\\Local\\vessik-meter");
}

TEST(InstallDir, WithoutLocalAppDataInTheLocalKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_LocalAppData);
  ASSERT_FALSE(known.empty());
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_RoamingAppData));
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_Profile));
  harness::ScopedEnv roaming("APPDATA", "C:\\elsewhere");
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    harness::ScopedEnv local("LOCALAPPDATA", v);
    EXPECT_EQ(setup::installDir(), known + "\\vessik-meter");
  }
}

}  // namespace
