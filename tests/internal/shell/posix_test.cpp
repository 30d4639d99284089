// The status-line command's path for a POSIX shell, checked by a real shell too.
#include <gtest/gtest.h>

#include "shell/posix.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#endif

namespace {

TEST(ShellCommandForPath, ForwardSlashesQuotedWhenNeeded) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local\\vessik-meter\\vessik-meter.exe",
       "C:/Users/me/AppData/Local/vessik-meter/vessik-meter.exe"},
      {"C:\\Users\\John Smith\\AppData\\Local\\vessik-meter\\vessik-meter.exe",
       "\"C:/Users/John Smith/AppData/Local/vessik-meter/vessik-meter.exe\""},
      {"C:\\Users\\O'Brien\\x.exe", "\"C:/Users/O'Brien/x.exe\""},
      {"C:\\Users\\a$b`c\\x.exe", "\"C:/Users/a\\$b\\`c/x.exe\""},
      {"C:\\Users\\a&b(1);c\\x.exe", "\"C:/Users/a&b(1);c/x.exe\""},
      {"C:\\Users\\J\xC3\xB6rg\\x.exe", "C:/Users/J\xC3\xB6rg/x.exe"},
      {"\\\\server\\share\\x.exe", "//server/share/x.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shell::commandForPath(c.in), c.want);
  }
}

#ifndef _WIN32
// Runs the command text through a real POSIX shell in a folder that holds a "C:" folder,
// the way a drive maps to a folder, and checks that it starts the program as one word.
TEST(ShellCommandForPath, RealShellRunsItAsOneWord) {
  for (std::string user : {"John Smith", "O'Brien & Co", "a$HOME`x` (1)", "plain"}) {
    SCOPED_TRACE(user);
    char tmpl[] = "/tmp/vessik-sh-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string rel = "C:/Users/" + user + "/AppData/Local/vessik-meter";
    std::string dir = root;
    for (std::size_t start = 0; start < rel.size();) {
      std::size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      dir += "/" + rel.substr(start, end - start);
      mkdir(dir.c_str(), 0755);
      start = end + 1;
    }
    const std::string exe = dir + "/vessik-meter.exe";
    {
      std::ofstream f(exe);
      f << "#!/bin/sh\necho \"ran with $# args\" > \"$(dirname \"$0\")/ran.txt\"\n";
    }
    chmod(exe.c_str(), 0755);
    std::string winPath = "C:\\Users\\" + user + "\\AppData\\Local\\vessik-meter\\vessik-meter.exe";
    const std::string command = shell::commandForPath(winPath);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(root.c_str()) != 0) _exit(99);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream ran(dir + "/ran.txt");
    std::string line;
    std::getline(ran, line);
    EXPECT_EQ(line, "ran with 0 args") << command;
    std::string cleanup = "rm -rf '" + root + "'";
    (void)std::system(cleanup.c_str());
  }
}
#endif

}  // namespace
