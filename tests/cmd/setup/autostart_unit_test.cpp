// The autostart shortcut's script and its PowerShell quoting.
#include <gtest/gtest.h>

#include "autostart.h"
#include "inprocess.h"
#include "known_folder.h"
#include "scoped_env.h"

namespace {

TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\Users\\me", "'C:\\Users\\me'"},
      {"C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
      {"\xE2\x80\x98"
       "a\xE2\x80\x99"
       "b\xE2\x80\x9A"
       "c\xE2\x80\x9B",
       "'\xE2\x80\x98\xE2\x80\x98"
       "a\xE2\x80\x99\xE2\x80\x99"
       "b\xE2\x80\x9A\xE2\x80\x9A"
       "c\xE2\x80\x9B\xE2\x80\x9B'"},
      {"$(evil) `n \"x\"", "'$(evil) `n \"x\"'"},  // nothing expands in a literal
      {"", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(setup::powerShellLiteral(c.in), c.want);
  }
}

TEST(ShortcutScript, OneLineInOrder) {
  EXPECT_EQ(
      setup::shortcutScript("C:\\S\\Vessik Widget.lnk", "C:\\I\\vessik-widget.exe", "C:\\I"),
      "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('C:\\S\\Vessik Widget.lnk'); "
      "$s.TargetPath = 'C:\\I\\vessik-widget.exe'; $s.WorkingDirectory = 'C:\\I'; $s.Save()");
}

TEST(ShortcutPath, InTheStartupFolderOfAppData) {
  harness::ScopedEnv appdata("APPDATA", "C:\\Users\\me\\AppData\\Roaming");
  EXPECT_EQ(setup::shortcutPath(),
            "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\"
            "Vessik Widget.lnk");
}

TEST(ShortcutPath, WithoutAppDataUsesTheRoamingKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_RoamingAppData);
  ASSERT_FALSE(known.empty());
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_LocalAppData));
  harness::ScopedEnv local("LOCALAPPDATA", "C:\\elsewhere");
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    harness::ScopedEnv appdata("APPDATA", v);
    EXPECT_EQ(setup::shortcutPath(),
              known + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Vessik Widget.lnk");
  }
}

}  // namespace
