// Finding programs on PATH and starting them: what a child gets and where it runs.
#include <gtest/gtest.h>
#include <windows.h>

#include "path/path.h"
#include "sandbox.h"
#include "wait.h"
#include "scoped_env.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/process.h"
#include "sys/wide.h"

namespace {

using harness::ScopedEnv;

class ProcessTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
};

TEST_F(ProcessTest, LookPathSearchesOnlyAbsolutePathEntries) {
  box.copyBuilt("meter_standin.exe", box.tools, "tool.exe");
  box.copyBuilt("meter_standin.exe", box.work, "planted.exe");
  ScopedEnv path("PATH", ".;work;" + box.tools);
  ASSERT_TRUE(SetCurrentDirectoryW(sys::wide(box.root).c_str()));

  auto found = sys::lookPath("tool");
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(*found, path::join({box.tools, "tool.exe"}));

  ASSERT_TRUE(SetCurrentDirectoryW(sys::wide(box.work).c_str()));
  auto planted = sys::lookPath("planted");
  ASSERT_FALSE(planted);
  EXPECT_EQ(planted.error().text, "exec: \"planted\": executable file not found in %PATH%");
}

TEST_F(ProcessTest, ExitStatusBecomesTheErrorText) {
  box.copyBuilt("powershell_standin.exe", box.tools, "ps.exe");
  ScopedEnv exitWith("VESSIK_STANDIN_EXIT", "3");
  auto r = sys::runChecked(path::join({box.tools, "ps.exe"}), {}, sys::Stdio{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "exit status 3");
  EXPECT_EQ(r.error().code, 0u);
}

TEST_F(ProcessTest, ArgumentsArriveWhole) {
  box.copyBuilt("meter_standin.exe", box.tools, "echo.exe");
  ScopedEnv log("VESSIK_STANDIN_LOG", box.logPath());
  const std::vector<std::string> args = {"", "a b", "q\"uote", "tail\\", "sp ace\\", "it's"};
  auto code = sys::runAndWait(path::join({box.tools, "echo.exe"}), args, sys::Stdio{});
  ASSERT_TRUE(code) << code.error().text;
  EXPECT_EQ(box.log(), "ran [" + path::join({box.tools, "echo.exe"}) +
                           "] [] [a b] [q\"uote] [tail\\] [sp ace\\] [it's]\n");
}

TEST_F(ProcessTest, DetachedChildGetsNullHandlesAndNoneOfOurs) {
  box.copyBuilt("widget_standin.exe", box.tools, "vessik-widget.exe");
  ScopedEnv log("VESSIK_STANDIN_LOG", box.logPath());
  ASSERT_TRUE(SetCurrentDirectoryW(sys::wide(box.work).c_str()));
  // An inheritable pipe of ours: if the child held it, the read below would never end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  sys::UniqueFile readEnd(r), writeEnd(w);

  ASSERT_TRUE(sys::startDetached(path::join({box.tools, "vessik-widget.exe"}), {}, {}, box.root));
  std::string seen;
  EXPECT_TRUE(harness::waitFor([&] {
    seen = box.log();
    return seen.find("widget started") != std::string::npos;
  }));
  EXPECT_NE(seen.find(" args=0 cwd=" + box.root + " stdin=nul stdout=nul stderr=nul"),
            std::string::npos)
      << seen;

  writeEnd.reset();
  char c;
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(readEnd.get(), &c, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// Never ours: a detached child would hold the folder setup was started from until it ends.
// Where no folder is given, or one too long to be a current folder, it is the system's.
TEST_F(ProcessTest, DetachedChildRunsInTheFolderGivenOrInTheSystemFolder) {
  box.copyBuilt("widget_standin.exe", box.tools, "vessik-widget.exe");
  ScopedEnv log("VESSIK_STANDIN_LOG", box.logPath());
  ASSERT_TRUE(SetCurrentDirectoryW(sys::wide(box.work).c_str()));
  std::string longDir = box.root;
  while (longDir.size() < 300) longDir = path::join({longDir, std::string(40, 'd')});
  ASSERT_TRUE(sys::mkdirAll(longDir));
  struct Case {
    std::string dir, cwd;
  };
  const Case cases[] = {
      {box.tools, box.tools}, {"", harness::systemDir()}, {longDir, harness::systemDir()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::size_t before = box.log().size();
    ASSERT_TRUE(sys::startDetached(path::join({box.tools, "vessik-widget.exe"}), {}, {}, c.dir));
    std::string line;
    ASSERT_TRUE(harness::waitFor([&] {
      line = box.log().substr(before);
      return line.find('\n') != std::string::npos;
    }));
    EXPECT_NE(line.find(" cwd=" + c.cwd + " "), std::string::npos) << line;
  }
}

}  // namespace
