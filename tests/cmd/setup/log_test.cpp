// -log through the real setup.exe: the file gets what setup writes to standard output and
// error, in the order written, appended run after run; a log that cannot be opened is a
// warning and nothing more.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/error.h"
#include "sys/sync.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

class LogTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  // A name beyond ASCII, as a user's folder may have.
  std::string log = path::join({box.root, "journal \xC3\xA9t\xC3\xA9.log"});

  // Both streams into one pipe, so that the result is what setup wrote, in its order.
  harness::RunResult run(std::vector<std::string> args, Input input) {
    auto o = box.options(std::move(args));
    o.input = input;
    o.interleave = true;
    return harness::runToEnd(o);
  }
};

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Each run leaves the earlier content as it was and adds exactly its own transcript:
// questions on the null device, warnings and failures on standard error between the
// lines of standard output, the em dash of the BUSY prompt in UTF-8.
TEST_F(LogTest, EachRunAppendsExactlyWhatItWrote) {
  box.addBinaries();
  harness::writeText(box.settingsPath(), "{broken");  // a warning in the middle of the run
  ASSERT_FALSE(exists(log));
  std::string want;

  auto install = run({"-log", log}, Input::Null);
  EXPECT_EQ(install.exitCode, 0u);
  EXPECT_TRUE(has(install.out, "Enable autostart for vessik-widget? [Y/n] ")) << install.out;
  EXPECT_TRUE(has(install.out, "\n  Warning: could not configure Claude Code statusline: "))
      << install.out;
  EXPECT_EQ(readText(log), want += install.out);
  harness::killProcessesUnder(inst);

  // Another program's line in between stays where it is.
  harness::writeText(log, want += "a line from another program\r\n");

  auto quiet = run({"-quiet", "-log=" + log}, Input::Null);
  EXPECT_EQ(quiet.exitCode, 0u);
  EXPECT_FALSE(has(quiet.out, "[Y/n]")) << quiet.out;
  EXPECT_TRUE(has(quiet.out, "  Warning: could not configure")) << quiet.out;
  EXPECT_EQ(readText(log), want += quiet.out);
  harness::killProcessesUnder(inst);

  harness::HeldFile held(path::join({inst, "vessik-meter.exe"}));
  ASSERT_TRUE(held.held());
  auto uninstall = run({"--log", log, "-uninstall"}, Input::Null);
  EXPECT_EQ(uninstall.exitCode, 0u);
  // Nothing echoes the empty answer, so the failure follows the prompt on its line.
  EXPECT_TRUE(has(uninstall.out,
                  "  BUSY  vessik-meter.exe \xE2\x80\x94 please close the widget "
                  "and press Enter to retry:   FAIL  vessik-meter.exe: "))
      << uninstall.out;
  EXPECT_TRUE(has(uninstall.out, "[y/N] ")) << uninstall.out;
  EXPECT_EQ(readText(log), want += uninstall.out);

  auto quietUninstall = run({"-uninstall", "-quiet", "--log=" + log}, Input::Null);
  EXPECT_EQ(quietUninstall.exitCode, 0u);
  EXPECT_TRUE(has(quietUninstall.out, "\n  FAIL  vessik-meter.exe: ")) << quietUninstall.out;
  EXPECT_TRUE(has(quietUninstall.out, "\nUninstall complete.\n")) << quietUninstall.out;
  EXPECT_EQ(readText(log), want += quietUninstall.out);
}

// The warning comes first, on standard error; the run then says and ends as without -log.
TEST_F(LogTest, ALogThatCannotBeOpenedIsAWarningAndChangesNothingElse) {
  struct Case {
    std::string path;
    DWORD code;
  } cases[] = {
      {box.work, ERROR_ACCESS_DENIED},  // a folder
      {path::join({box.root, "missing", "setup.log"}), ERROR_PATH_NOT_FOUND},
  };
  // A fatal install (no binaries, status 1) and an uninstall of nothing (status 0).
  const std::vector<std::string> procedures[] = {{}, {"-uninstall"}, {"-quiet", "-uninstall"}};
  for (const auto& c : cases) {
    for (const auto& args : procedures) {
      std::string trace = c.path;
      for (const auto& a : args) trace += " " + a;
      SCOPED_TRACE(trace);
      auto plain = run(args, Input::Pipe);
      auto logged = args;
      logged.insert(logged.begin(), {"-log", c.path});
      auto r = run(logged, Input::Pipe);
      EXPECT_EQ(r.exitCode, plain.exitCode);
      EXPECT_EQ(r.out, "Warning: could not open log file: " +
                           sys::osError("open", c.path, c.code).text + "\n" + plain.out);
    }
  }
  EXPECT_FALSE(exists(path::join({box.root, "missing"})));
}

// The log is open before the run looks for another one, so a refused run is logged too.
TEST_F(LogTest, ARefusedSecondRunIsLogged) {
  auto held = sys::claimName(setup::instanceLockName(inst));
  ASSERT_TRUE(held) << held.error().text;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-log", log}, {"-quiet", "-log", log}}) {
    auto r = run(args, Input::Null);
    EXPECT_EQ(r.exitCode, 1618u);
    EXPECT_EQ(r.out, "Setup is already running.\n");
  }
  EXPECT_EQ(readText(log), "Setup is already running.\nSetup is already running.\n");
}

}  // namespace
