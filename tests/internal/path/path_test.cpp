// Path joining, cleaning, directory parts and the absolute test, volumes and roots included.
#include <gtest/gtest.h>

#include "path/path.h"

namespace {

TEST(PathJoin, CleansAndHandlesVolumes) {
  struct Case {
    std::vector<std::string> elements;
    std::string want;
  } cases[] = {
      {{"C:\\Users\\me\\AppData\\Local", "vessik-meter"},
       "C:\\Users\\me\\AppData\\Local\\vessik-meter"},
      {{"C:\\Local\\", "vessik-meter"}, "C:\\Local\\vessik-meter"},
      {{"C:/Local//x", "y"}, "C:\\Local\\x\\y"},
      {{"", "vessik-meter"}, "vessik-meter"},  // an unset base leaves a relative path
      {{"C:\\a", "", "b"}, "C:\\a\\b"},
      {{"C:\\a\\.\\b", ".."}, "C:\\a"},
      {{"C:\\", "..", "x"}, "C:\\x"},  // nothing above a root
      {{"..", "a"}, "..\\a"},
      {{"a", "..", ".."}, ".."},
      {{"C:", "f"}, "C:f"},  // drive-relative stays so
      {{"C:", "\\f"}, "C:\\f"},
      {{"\\\\host\\share", "dir", "f"}, "\\\\host\\share\\dir\\f"},
      {{"\\\\host\\share\\..", "x"}, "\\\\host\\share\\x"},
      {{"\\", "\\host", "x"}, "\\host\\x"},  // elements never make a UNC path
      {{"\\\\?\\C:\\long", "x"}, "\\\\?\\C:\\long\\x"},
      {{"ab:c"}, ".\\ab:c"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& e : c.elements) trace += "[" + e + "]";
    SCOPED_TRACE(trace);
    std::vector<std::string_view> views(c.elements.begin(), c.elements.end());
    std::string got;
    switch (views.size()) {
      case 0:
        got = path::join({});
        break;
      case 1:
        got = path::join({views[0]});
        break;
      case 2:
        got = path::join({views[0], views[1]});
        break;
      case 3:
        got = path::join({views[0], views[1], views[2]});
        break;
      default:
        FAIL() << "too many elements";
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(PathDir, KeepsVolumeAndRoot) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\Users\\me\\Downloads\\setup.exe", "C:\\Users\\me\\Downloads"},
      {"C:\\setup.exe", "C:\\"},
      {"\\\\host\\share\\setup.exe", "\\\\host\\share\\"},
      {"\\\\?\\C:\\a\\setup.exe", "\\\\?\\C:\\a"},
      {"setup.exe", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(path::dir(c.in), c.want);
  }
}

TEST(PathIsAbsolute, OnlyRootedVolumes) {
  EXPECT_TRUE(path::isAbsolute("C:\\Windows"));
  EXPECT_TRUE(path::isAbsolute("\\\\host\\share\\x"));
  EXPECT_FALSE(path::isAbsolute("C:Windows"));
  EXPECT_FALSE(path::isAbsolute("\\Windows"));
  EXPECT_FALSE(path::isAbsolute("."));
  EXPECT_FALSE(path::isAbsolute("bin"));
  EXPECT_FALSE(path::isAbsolute(""));
}

}  // namespace
