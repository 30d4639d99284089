// Command-line quoting: arguments that the C runtime splits back exactly as given.
#include <gtest/gtest.h>

#include "cmdline/cmdline.h"

namespace {

TEST(CmdlineEscape, WindowsArgumentRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"/F", "/F"},
      {"C:\\Program Files\\x.exe", R"("C:\Program Files\x.exe")"},
      {"a\\b", R"(a\b)"},  // backslashes alone are literal
      {"say \"hi\"", R"("say \"hi\"")"},
      {"x\\\"y", R"(x\\\"y)"},                               // backslashes before a quote double
      {"C:\\dir with space\\", R"("C:\dir with space\\")"},  // before the closing quote too
      {"tab\there", "\"tab\there\""},
      {"$s = 'it''s'; $s.Save()", "\"$s = 'it''s'; $s.Save()\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cmdline::escapeArg(c.in), c.want);
  }
}

TEST(CmdlineBuild, JoinsWithSpaces) {
  EXPECT_EQ(
      cmdline::build("C:\\Windows\\System32\\taskkill.exe", {"/F", "/IM", "vessik-widget.exe"}),
      "C:\\Windows\\System32\\taskkill.exe /F /IM vessik-widget.exe");
}

}  // namespace
